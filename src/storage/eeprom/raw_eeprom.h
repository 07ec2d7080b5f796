// What the raw EEPROM object shares with the copying of its files: the object, its chip's file system and erase state.
#pragma once

#include "base/log.h"
#include "storage/eeprom/file_system.h"

#include <kel/eeprom.h>

namespace kel::eefs {

/// The object as allocated: the table the caller sees, and the chip it works on.
struct RawEepromObject {
    RawEeprom table;
    int chip; ///< FileSystem::kSingleChip for the single-chip object.
};

/// The object behind a table, or null for a null table or one without its info.
RawEepromObject* objectOf(RawEeprom* thiz);

/// The file system of a chip, always in the newer inode layout.
FileSystem& fileSystem(int chip);

/// True after an erase: the head copy still describes the old head, but the chip holds none, so the next write
/// formats it.
bool& erasedFlag(int chip);

int refuseNull(Caller caller = {});

/// Stores a buffer as the file named by the last part of `path`, making room by repacking the chip when the file
/// grows beyond its area.
int store(RawEeprom* thiz, const char* path, const void* buffer, uint32_t length, Caller caller = {});

} // namespace kel::eefs
