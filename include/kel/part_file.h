/** @file
 *  The partition text file of an upgrade image, and the reader of the cramfs image that carries it.
 *
 *  The text file lists the partitions of the flash layout that the image was built for, with the offset of each
 *  partition's second copy. The raw-flash object applies it as the map of partition copies.
 *
 *  The readers take a cramfs image in memory. They trust no offset or size in it beyond the size that its superblock
 *  gives. They share one inflater in the process, so no two of them may run at once. They work in memory and do not
 *  block. */
#ifndef KEL_PART_FILE_H
#define KEL_PART_FILE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The largest partition text file, with its terminator: a file must be shorter. */
enum { PART_FILE_MAX = 0x20000 };

/** Takes the partition text file out of a cramfs image: the first of "partitionV3.txt", "partitionV2.txt" and
 *  "partition.txt" that it holds, terminated, into @p buffer of PART_FILE_MAX bytes.
 *  @return 0 with the file's version (3, 2 or 1) in @p version; -1 when none is there, it is PART_FILE_MAX bytes or
 *  longer, or the image is damaged. */
KEL_API int Flash_getPartFile(const void *image, char *buffer, uint32_t *version);

/** Gives the next line of a text at @p *cursor and moves the cursor past it. A line feed, or a carriage return before
 *  it, becomes the terminator; after a carriage return the next line is empty. @return The line, or NULL at the end. */
KEL_API char *PART_getLine(char **cursor);

/** Inflates the file at @p path, such as "dir/name", from a cramfs image into @p buffer, which must hold the whole
 *  file. Not thread-safe. @return 0, or -1 for a null path, a missing or unsupported file, or a damaged image. */
KEL_API int cramfs_load_with_name(const void *image, void *buffer, char *path);

/** The inflater that the reader shares. The first init sets it up, the last exit ends it.
 *  @return 0, or -12 when memory is short. */
KEL_API int cramfs_uncompress_init(void);
/** Inflates one zlib stream of @p srcLength bytes into @p dst, of @p dstRoom bytes.
 *  @return The number of bytes made, or -5 when the stream is damaged or does not fit. */
KEL_API int cramfs_uncompress_block(void *dst, int dstRoom, const void *src, int srcLength);
/** Ends the inflater when this is the last exit of the inits. */
KEL_API void cramfs_uncompress_exit(void);

KEL_END_DECLS

#endif
