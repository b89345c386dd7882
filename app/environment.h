// The environment, read once when a program starts: the settings each
// layer below is handed. Nothing below app/ reads the environment.
#pragma once

#include "files/dos_file.h"
#include "model/door_config.h"

// The door's switches and names: QRVTRNS, QRVDEBUG, CAPFILE, COMSPEC,
// PCB-G, EXECSAVE, SHELL and ZORB_WATCH_DIR.
EnvironmentSettings DoorEnvironmentSettings();

// The file layer's: RETRY_COUNT and the drive map (DRIVE_A .. DRIVE_Z).
FileSettings FileEnvironmentSettings();
