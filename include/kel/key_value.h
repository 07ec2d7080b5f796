/** @file
 *  Text files of keys and values. Every call is thread-safe and blocks for the file's input and output.
 *
 *  A key matches anywhere in a line, so no key of a file may occur in another key or in a value. Lines are read in
 *  pieces of 127 characters, and "//" begins a comment. */
#ifndef KEL_KEY_VALUE_H
#define KEL_KEY_VALUE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The room that a value may need, its terminator included. */
enum { KEY_VALUE_TEXT_SIZE = 128 };

/** One setting for KEL_saveKeysValue(). */
typedef struct KeyValueEntry {
    char key[32];
    int32_t value;
} KeyValueEntry;

/** Finds the first line with @p key. The value begins one character after it, whatever @p separator is.
 *  @param path, key, separator Where and what to look for.
 *  @param word Receives the value's first word; may be null.
 *  @param text Receives the rest of the line with its line feed and no terminator, so clear it first; may be null.
 *  @return 0; -1 when the key is absent; -2 when the file cannot be opened; -22 for a key above 127 characters. */
KEL_API int string_get_value(const char *path, const char *key, char separator, char *word, char *text);
/** As string_get_value(), between the lines "[cfgN]" of @p section and of the next. @return 0 or -1. */
KEL_API int KEL_strGetValIdx(const char *path, unsigned section, const char *key, char separator, char *word,
                             char *text);
/** As string_get_value(), but -1 when the file's "crcSum" line does not match its other lines. */
KEL_API int KEL_strGetValCheckSum(const char *path, const char *key, char separator, char *word, char *text);
/** Reads "key=number" between the line that begins with "tag:" and the next with "END". @return 0 or -1. */
KEL_API int KEL_getTagKeyVal(const char *path, const char *tag, const char *key, int *value);
/** As KEL_getTagKeyVal(), for "key=1,2,3,". @return 0, or -1, filling nothing, with fewer than @p count numbers. */
KEL_API int KEL_getGropKeyVal(const char *path, const char *group, const char *key, int *values, int8_t count);
/** Stores the entries in a settings file of at most 128 lines, keeps its other lines and renews its checksum. A file
 *  that holds these values already is not written. @return 0, or -1 when they did not reach the storage. */
KEL_API int KEL_saveKeysValue(const char *path, const KeyValueEntry *entries, unsigned count);

KEL_END_DECLS

#endif
