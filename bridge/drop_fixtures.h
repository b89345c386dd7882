// Test fixtures: DOOR32.SYS and DOOR.SYS built from named fields, the
// way a host writes them. Every test states the fields it cares about.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fixture {

// A test sets the fields it needs and then calls Text(), which reads them at that moment. The
// values are strings, numbers included, so a test can write one that is malformed, empty or out of
// range exactly as it should stand in the file.
struct Door32Sys {
  std::string comm_type = "2";
  std::string handle = "5";
  std::string baud = "38400";
  std::string bbs_id = "Some BBS 1.0";
  std::string user_record = "7";
  std::string real_name = "Jane Doe";
  std::string alias = "JDOE";
  std::string security = "20";
  std::string minutes_left = "45";
  std::string emulation = "1";
  std::string node = "3";
  // Follows each written line, the last one too. A test sets "\n" here to get a file with bare
  // line feeds.
  std::string line_end = "\r\n";
  // A smaller number gives a file cut short: 9 ends it after minutes_left. Zero or less gives an
  // empty text.
  int lines = 11;  // written up to this line

  std::string Text() const {
    // The order here is the file's order. A line is known by its position alone, so a field moved
    // in this list changes the meaning of the lines after it.
    const std::string all[] = {comm_type, handle,   baud,         bbs_id,    user_record, real_name,
                               alias,     security, minutes_left, emulation, node};
    std::string out;
    // The second bound keeps a larger `lines` from reading past the array; the text then simply
    // has 11 lines.
    for (int i = 0; i < lines && i < 11; ++i) out += all[i] + line_end;
    return out;
  }
};

// DOOR.SYS: 52 lines, named as a host fills them.
struct DoorSys {
  std::string port = "COM1:";
  std::string baud = "38400";
  std::string data_bits = "8";
  std::string node = "2";
  std::string dte_locked = "Y";
  std::string screen = "Y", printer = "N", page_bell = "Y", caller_alarm = "Y";
  std::string name = "JOHN SMITH";
  std::string city = "Springfield, IL";
  std::string home_phone = "217-555-0199";
  std::string data_phone = "217-555-0100";
  std::string password = "SECRET";
  std::string security = "30";
  std::string times_on = "42";
  std::string last_date = "06/14/26";
  // The same time as minutes_left, 45 * 60 = 2700. Nothing ties the two fields together, so a test
  // that changes one must change the other if they are to agree.
  std::string seconds_left = "2700";
  std::string minutes_left = "45";
  std::string graphics = "GR";
  std::string page_length = "24";
  std::string expert = "N";
  std::string conferences = "1,2,3";
  std::string conference = "1";
  std::string expiry = "12/31/99";
  std::string record_number = "12";
  std::string protocol = "Z";
  std::string uploads = "3", downloads = "7";
  std::string k_today = "150", k_allowed = "1000";
  std::string birthdate = "01/01/70";
  // The doubled backslashes are C++ escapes; the file holds single ones, with one at the end of
  // each path.
  std::string main_dir = "C:\\BBS\\MAIN\\", gen_dir = "C:\\BBS\\GEN\\";
  std::string sysop = "FRED SYSOP";
  std::string alias = "JS";
  std::string event_time = "04:00";
  std::string error_corrected = "Y";
  std::string ansi_in_ng = "N";
  std::string record_locking = "Y";
  std::string default_colour = "7";
  std::string time_credits = "0";
  std::string new_files_scan = "06/14/26";
  std::string time_of_call = "14:03";
  std::string time_of_last_call = "20:15";
  std::string max_files = "9999", files_today = "0";
  std::string k_up = "100", k_down = "200";
  std::string comment = "";
  std::string doors_opened = "5";
  std::string messages_left = "10";
  std::string line_end = "\r\n";
  // Cuts the file after this many lines: 31 ends it after k_allowed.
  int lines = 52;

  std::string Text() const {
    const std::string all[] = {port,
                               baud,
                               data_bits,
                               node,
                               dte_locked,
                               screen,
                               printer,
                               page_bell,
                               caller_alarm,
                               name,
                               city,
                               home_phone,
                               data_phone,
                               password,
                               security,
                               times_on,
                               last_date,
                               seconds_left,
                               minutes_left,
                               graphics,
                               page_length,
                               expert,
                               conferences,
                               conference,
                               expiry,
                               record_number,
                               protocol,
                               uploads,
                               downloads,
                               k_today,
                               k_allowed,
                               birthdate,
                               main_dir,
                               gen_dir,
                               sysop,
                               alias,
                               event_time,
                               error_corrected,
                               ansi_in_ng,
                               record_locking,
                               default_colour,
                               time_credits,
                               new_files_scan,
                               time_of_call,
                               time_of_last_call,
                               max_files,
                               files_today,
                               k_up,
                               k_down,
                               comment,
                               doors_opened,
                               messages_left};
    // Stops the build when an entry is dropped from the list or added to it. Two entries in the
    // wrong order still compile, so the order has to be checked by eye.
    static_assert(sizeof(all) / sizeof(all[0]) == 52);
    std::string out;
    // An empty value still writes its line end, so the lines after it keep their numbers.
    for (int i = 0; i < lines && i < 52; ++i) out += all[i] + line_end;
    return out;
  }
};

// USERS.SYS: the 40-byte header and the caller's fixed record (218 bytes).
struct UsersSys {
  uint16_t version = 1500;
  int32_t record_number = 12;
  // Goes into the header and also sizes the buffer in Bytes(). It must be at least 114, because
  // the last field written ends at byte 113 of the record.
  uint16_t fixed_size = 218;
  std::string name = "JOHN SMITH";
  std::string city = "SPRINGFIELD, IL";
  std::string password = "SECRET";
  std::string data_phone = "217-555-0100";
  std::string home_phone = "217-555-0199";
  int16_t security = 40;
  uint16_t times_on = 42;
  uint8_t page_length = 22;
  uint16_t uploads = 3, downloads = 7;

  // The buffer starts as zeros, 40 + 218 = 258 bytes by default, and whatever is not set below
  // stays zero.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b(40 + fixed_size, 0);
    // Writes the low byte first whatever the machine's own order: 1500 is 0x05DC and becomes DC
    // 05.
    auto put16 = [&](std::size_t at, uint16_t v) {
      b[at] = static_cast<uint8_t>(v);
      b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The width counts a closing zero byte, so at most width - 1 characters are copied and a
    // longer string is cut. The zero itself comes from the buffer's initial fill.
    auto text = [&](std::size_t at, std::size_t width, const std::string& s) {
      for (std::size_t i = 0; i < width - 1 && i < s.size(); ++i)
        b[at + i] = static_cast<uint8_t>(s[i]);
    };
    put16(0, version);
    // The 32-bit number goes out as two halves, low half first: 70000 is 0x11170, so 0x1170 lands
    // at offset 2 and 1 at offset 4.
    put16(2, static_cast<uint16_t>(record_number));
    put16(4, static_cast<uint16_t>(record_number >> 16));
    put16(6, fixed_size);
    // Record offsets count from here. The five text fields lie back to back, 26 + 25 = 51, 51 + 13
    // = 64 and so on up to 92; the bytes from 92 to 104 stay zero.
    const std::size_t r = 40;
    text(r + 0, 26, name);
    text(r + 26, 25, city);
    text(r + 51, 13, password);
    text(r + 64, 14, data_phone);
    text(r + 78, 14, home_phone);
    // The cast keeps the bit pattern, so a negative level such as -1 is stored as FF FF.
    put16(r + 105, static_cast<uint16_t>(security));
    put16(r + 107, times_on);
    // A single byte between 16-bit fields. The numbers start at odd offsets such as 105 and 107,
    // which is why they are written byte by byte.
    b[r + 109] = page_length;
    put16(r + 110, uploads);
    put16(r + 112, downloads);
    return b;
  }
};

}  // namespace fixture
