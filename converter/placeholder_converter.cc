// Placeholder until the folder has its own sources.
namespace quizzaro_converter {}
