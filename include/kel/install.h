/** @file
 *  The install description of an upgrade package: which devices it supports and which commands it runs.
 *
 *  The description is a plain install file, with a "Commands" and a "Devices" section of quoted strings, or a Lua
 *  script whose calls on self are the commands, with a second text that names the device and its version. The
 *  parser keeps up to 25 command texts and 10 device texts; a longer text is cut to its slot (127 characters for a
 *  plain command line, 31 for the others) and further ones are left out. An object is used by one thread at a time;
 *  nothing blocks. */
#ifndef KEL_INSTALL_H
#define KEL_INSTALL_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** A command. A plain file's command line "a b c d" gives "a", "b" and "c d"; a Lua call self:a("x", "y") gives
 *  "a", "y" and "x". */
typedef struct InstallCommand {
    char command[32];
    char second[32];
    char third[64];
} InstallCommand;

/** A supported device. */
typedef struct InstallDevice {
    char name[32];
    char version[32];
    uint8_t reserved[64];
} InstallDevice;

/** What LoadInstallFile() found. */
enum { INSTALL_FILE_NONE = 0, INSTALL_FILE_LUA = 1, INSTALL_FILE_PLAIN = 2 };

typedef struct InstallParser InstallParser;

/** Each operation gives -1 for an object without private data, or a null out. */
struct InstallParser {
    void *priv;
    /** Takes one more reference. */
    int (*addRef)(InstallParser *thiz);
    /** The last release frees the object. */
    int (*release)(InstallParser *thiz);
    /** Parses @p text, and for a Lua script @p deviceText too; neither is changed. A text that holds both "function"
     *  and "local" is a Lua script. -1 when a Lua call lacks its "(", or a Lua script comes without @p deviceText. */
    int (*LoadInstallFile)(InstallParser *thiz, char *text, char *deviceText);
    /** Device @p index, zero-filled first. -1 when there is none, or a plain file's lacks its version. */
    int (*GetSupportedDevice)(InstallParser *thiz, int index, InstallDevice *device);
    /** Command @p index, zero-filled first. -1 when there is none, a plain command line has fewer than two spaces,
     *  or a Lua call fewer than two arguments. */
    int (*GetCommand)(InstallParser *thiz, int index, InstallCommand *command);
};

/** Makes a parser with one reference. @p desc must not be null and is not read. */
KEL_API int createInstallParser(const void *desc, InstallParser **object);

KEL_END_DECLS

#endif
