/*
 * vilmpak.h - the flat C interface of the archive libraries.
 *
 * Two builds share this header:
 *   vilmpak   (vilmpak.dll, libvilmpak.so)   reading, extraction and both codecs;
 *   vilmpak1  (vilmpak1.dll, libvilmpak1.so) the unpack-only build: no encoder.
 * Functions marked [full build] are absent from vilmpak1.
 *
 * On 32-bit Windows every function uses the standard Windows calling
 * convention (the callee removes its arguments) and is exported undecorated.
 * Elsewhere they are plain C functions. No function keeps state between calls
 * unless its comment says so, and none lets a C++ exception escape.
 */
#ifndef VILMPAK_H
#define VILMPAK_H

#include <stdint.h>

#if defined(_WIN32)
#define VILMPAK_CALL __stdcall
#else
#define VILMPAK_CALL
#endif

#ifndef VILMPAK_API
#define VILMPAK_API
#endif

/* UTF-16 text: wchar_t on Windows, char16_t elsewhere. */
#if defined(_WIN32)
typedef wchar_t vilmpak_wchar;
#elif defined(__cplusplus)
typedef char16_t vilmpak_wchar;
#else
#include <uchar.h>
typedef char16_t vilmpak_wchar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*-************************************
 *  LZSS decoders
 *
 *  Stream: groups of a flag byte and up to eight tokens (flag bit k, least
 *  significant first: 0 = literal byte, 1 = little-endian match word with a
 *  12-bit distance and a 4-bit length - 2). The _xor form reads the masked
 *  stream of compression method 3.
 **************************************/

/*! lzssdecompress(), lzssdecompress_xor() :
 *  Decode the stream InBuf[0 .. InLen) into OutBuf.
 *  @InBuf   the stream; never read past InLen bytes.
 *  @InLen   number of stream bytes (the entry's stored size).
 *  @OutBuf  destination.
 *  @OutLen  capacity of OutBuf in bytes; 0 means no limit, in which case the
 *           caller must provide room for the whole output. With OutLen != 0
 *           nothing is written at or after OutBuf[OutLen].
 *  @return  the number of bytes produced. There is no error result:
 *           decoding stops at the end of the input, at the last complete
 *           token of a truncated stream, when OutBuf is full, and at a
 *           malformed match (distance 0, or reaching before OutBuf[0]), which
 *           is never read. A match cut by a full OutBuf is copied up to the
 *           limit but not counted, so a result below OutLen tells a caller
 *           that asked for the whole entry that it did not get it.
 *  Allocates nothing and keeps no state: safe to call from several threads.
 */
VILMPAK_API int32_t VILMPAK_CALL lzssdecompress(const void* InBuf, uint32_t InLen, void* OutBuf,
                                                uint32_t OutLen);
VILMPAK_API int32_t VILMPAK_CALL lzssdecompress_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                                    uint32_t OutLen);

/*-************************************
 *  Whole-archive extraction
 **************************************/

/*! decodepakfileW() :
 *  Unpacks every entry of the archive FileName into the archive's own folder
 *  (the path up to and including its last '\\' or '/', or the current
 *  directory when it has neither), at the entry's stored relative name.
 *  Prints "Unpacking file i/n: name" per entry on standard output and one
 *  "Error: ..." line on standard error for each entry it skips: unsafe names
 *  (absolute, "..", drive letters, and on Windows device names, ':' streams,
 *  trailing dots and spaces), unsupported methods, sizes that do not match,
 *  damaged data, files that cannot be written. A damaged directory ends the
 *  walk with an error line. Existing files are replaced without a question.
 *  Never writes outside the archive's folder; never allocates more than the
 *  archive's size (eight times that for a compressed entry).
 *  @FileName  UTF-16 path of the archive.
 *  @return    0 the directory was walked (individual entries may still have
 *             failed, each reported on standard error);
 *             1 the archive cannot be opened ("Can't open pak file!");
 *             2 it has no trailer or a wrong version byte ("Pak file version
 *               incorrect!").
 */
VILMPAK_API int32_t VILMPAK_CALL decodepakfileW(const vilmpak_wchar* FileName);

/*! decodepakfile() :
 *  decodepakfileW() for a path in the system's ANSI code page (UTF-8 on
 *  Linux), widened into at most 260 UTF-16 units. A path that does not
 *  convert or fit gives 1, as an archive that cannot be opened.
 */
VILMPAK_API int32_t VILMPAK_CALL decodepakfile(const char* FileName);

/*-************************************
 *  Single-entry access and enumeration
 *
 *  Read one entry into the caller's buffer, by name or by a known data range,
 *  or walk an archive's directory with a callback. Every call opens the
 *  archive and closes it again before it returns; nothing is cached, so all
 *  of these are re-entrant, and a callback may call any of them (or
 *  decodepakfileW()) on the archive being enumerated.
 *  Every failure is the result 0, with no message; 0 is also the result of
 *  reading an empty entry. Whatever a record, offset or size claims, these
 *  functions read only inside the archive file, write only inside
 *  Buffer[0 .. BufLen), and never allocate more than the stored data that
 *  really lies in the file.
 *  Names inside an archive are GB18030 with '/' separators; a lookup
 *  compares bytes with only the ASCII letters A-Z folded to a-z. GB18030
 *  sequences are not decoded, so a trail byte that equals an ASCII letter
 *  folds too, and two names that differ only there are the same name. A '\\'
 *  never matches a '/'.
 **************************************/

/*! ENUMPAKFILE :
 *  One directory record, as handed to an enumeration callback. It lives in
 *  the enumeration's own storage, is overwritten for the next entry and is
 *  valid only during the call: copy what you keep. Alignment 4, 536 bytes.
 *  @Type            compression method: 0 stored, 1 LZSS, 2 directory,
 *                   3 LZSS with XOR; anything else is not supported.
 *  @Offset          data offset in the archive (for a directory: where the
 *                   next file's data would start).
 *  @CompressedSize  stored size in bytes (0 for a directory).
 *  @Size            unpacked size in bytes (0 for a directory).
 *  @FileName        the entry's name, zero-terminated. The W functions store
 *                   UTF-16 here; the A functions store a byte string of at
 *                   most 260 bytes in the system's ANSI code page (UTF-8 on
 *                   Linux) in the same space: read it as (const char*)FileName.
 *                   A name that does not convert or does not fit is empty.
 *                   Units behind the terminator are undefined.
 *  Offset and the sizes are what the record states; a damaged archive can
 *  claim more than it holds, so compare a read's result with Size.
 */
typedef struct ENUMPAKFILE {
    int32_t Type;
    int32_t Offset;
    int32_t CompressedSize;
    int32_t Size;
    vilmpak_wchar FileName[260];
} ENUMPAKFILE;

/*! Enumeration callbacks :
 *  Called once per directory record, in directory order, inside the
 *  enumeration call and on its thread, with VILMPAK_CALL like the exports.
 *  @PakFileName  (archive-and-entry shape only) the very pointer the caller
 *                passed to EnumFileFromPak2W() or EnumFileFromPak2A().
 *  @File         the record; see ENUMPAKFILE.
 *  @Param        the caller's value, passed through unchanged. Pointer-sized:
 *                32 bits on 32-bit Windows, so it can carry a context
 *                pointer everywhere.
 *  @return       any value; the enumeration returns the one of the last call.
 *                It never ends the walk early.
 */
typedef int32_t(VILMPAK_CALL* ENUMPAKFILEPROC)(ENUMPAKFILE* File, intptr_t Param);
typedef int32_t(VILMPAK_CALL* ENUMPAKFILEPROC2W)(const vilmpak_wchar* PakFileName,
                                                 ENUMPAKFILE* File, intptr_t Param);
typedef int32_t(VILMPAK_CALL* ENUMPAKFILEPROC2A)(const char* PakFileName, ENUMPAKFILE* File,
                                                 intptr_t Param);

/*! GetFileFromPak() :
 *  Looks up an entry by name and reads its unpacked bytes into Buffer. The
 *  first record in directory order whose name compares equal (ASCII letters
 *  folded, see above) is the entry. The trailer may be plain or masked.
 *  @Buffer       destination; may be NULL when BufLen is 0.
 *  @BufLen       capacity of Buffer in bytes. 0 asks for the entry's size
 *                instead: nothing is read and Buffer is not touched.
 *  @PakFileName  UTF-16 path of the archive.
 *  @FileWant     entry name as zero-terminated GB18030 bytes, e.g.
 *                "data/sub/a.bin".
 *  @return  BufLen 0: the unpacked size the entry's record states, when the
 *             entry can be unpacked; 0 for a directory, an empty file, and
 *             every entry that extraction refuses by its method, sizes or
 *             data range (a size past what the file can hold, data outside
 *             it, stored sizes that differ), so a buffer is never allocated
 *             from a claim alone.
 *           Otherwise: the number of bytes placed in Buffer, which is the
 *             unpacked size for an intact entry; fewer when the archive is
 *             damaged (stored data cut off by the end of the file, a stream
 *             shorter than its stated size), 0 for a directory, an empty
 *             file or a method other than 0, 1 and 3.
 *           0, with Buffer untouched, when Buffer is NULL while BufLen is
 *             not 0; PakFileName or FileWant is NULL; the archive cannot be
 *             opened; it has no trailer or a version byte other than 18; no
 *             entry has the name (records after a damaged one are never
 *             reached); BufLen is smaller than the entry's unpacked size.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPak(void* Buffer, uint32_t BufLen,
                                                const vilmpak_wchar* PakFileName,
                                                const char* FileWant);

/*! GetFileFromPakW() :
 *  GetFileFromPak() with a UTF-16 name, converted to GB18030 in at most 260
 *  bytes. A NULL name, or one that does not convert or fit, gives 0.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakW(void* Buffer, uint32_t BufLen,
                                                 const vilmpak_wchar* PakFileName,
                                                 const vilmpak_wchar* FileWant);

/*! GetFileFromPakA() :
 *  GetFileFromPakW() with the path and the name in the system's ANSI code
 *  page (UTF-8 on Linux), each widened into at most 260 UTF-16 units. A NULL
 *  path or name, or one that does not convert or fit, gives 0.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakA(void* Buffer, uint32_t BufLen,
                                                 const char* PakFileName, const char* FileWant);

/*! GetFileFromPakOffset2W() :
 *  Reads the entry whose data lies at [Offset, Offset + CompressedSize) of
 *  the archive, e.g. from an ENUMPAKFILE, without looking at the directory.
 *  Neither trailer field is read, so a masked trailer makes no difference;
 *  only the version byte is checked.
 *  @Buffer          destination; never NULL.
 *  @BufLen          capacity of Buffer in bytes. Give at least the entry's
 *                   unpacked size to get all of it; a smaller Buffer gets the
 *                   first BufLen bytes (for Algo 1 and 3 possibly a few
 *                   fewer: a match cut by the end of Buffer is not counted).
 *                   0 reads nothing and gives 0 whatever Algo is: this is no
 *                   size query (the size is in ENUMPAKFILE), and an unlimited
 *                   decode into a buffer the library cannot measure is
 *                   refused.
 *  @PakFileName     UTF-16 path of the archive.
 *  @Offset          data offset, taken as unsigned 32 bits.
 *  @CompressedSize  stored size, taken as unsigned 32 bits.
 *  @Algo            how the data is stored: 0 as is, 1 LZSS, 3 LZSS with XOR.
 *  @return  the number of bytes placed in Buffer.
 *           0 when Buffer or PakFileName is NULL or Algo is not 0, 1 or 3
 *             (the archive is then not opened); when BufLen is 0; when the
 *             archive cannot be opened, is shorter than 9 bytes, or
 *             Offset + CompressedSize (without 32-bit wrap-around) lies past
 *             its size minus 9; when its last byte is not 18.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakOffset2W(void* Buffer, uint32_t BufLen,
                                                        const vilmpak_wchar* PakFileName,
                                                        int32_t Offset, int32_t CompressedSize,
                                                        int32_t Algo);

/*! GetFileFromPakOffset2A() :
 *  GetFileFromPakOffset2W() with an ANSI path (UTF-8 on Linux) widened into
 *  at most 260 UTF-16 units. A NULL path, or one that does not convert or
 *  fit, gives 0.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakOffset2A(void* Buffer, uint32_t BufLen,
                                                        const char* PakFileName, int32_t Offset,
                                                        int32_t CompressedSize, int32_t Algo);

/*! GetFileFromPakOffsetW(), GetFileFromPakOffsetA() :
 *  GetFileFromPakOffset2W() and GetFileFromPakOffset2A() with Algo 1: the
 *  data is decoded as LZSS whatever method its record holds.
 */
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakOffsetW(void* Buffer, uint32_t BufLen,
                                                       const vilmpak_wchar* PakFileName,
                                                       int32_t Offset, int32_t CompressedSize);
VILMPAK_API int32_t VILMPAK_CALL GetFileFromPakOffsetA(void* Buffer, uint32_t BufLen,
                                                       const char* PakFileName, int32_t Offset,
                                                       int32_t CompressedSize);

/*! EnumFileFromPakW() :
 *  Calls lpEnumFunc once for every directory record of the archive, in
 *  directory order, with FileName in UTF-16. The trailer may be plain or
 *  masked. The archive stays open (for reading, shared) until the last
 *  callback has returned.
 *  @PakFileName  UTF-16 path of the archive.
 *  @lpEnumFunc   the entry callback.
 *  @Param        passed to every call unchanged.
 *  @return  the last callback's result when every record was visited;
 *           1 when the archive has no entries (lpEnumFunc is not called);
 *           0 when PakFileName or lpEnumFunc is NULL, the archive cannot be
 *             opened, or it has no trailer or a version byte other than 18;
 *           0 also when the directory is damaged (a record runs past the
 *             directory's end, e.g. under an entry count larger than the
 *             directory): the walk stops there after every intact record
 *             before it was visited, and the 0 says the list is incomplete.
 *  Since a callback may itself return 0, tell the cases apart by counting
 *  the calls or by what the callback returns.
 */
VILMPAK_API int32_t VILMPAK_CALL EnumFileFromPakW(const vilmpak_wchar* PakFileName,
                                                  ENUMPAKFILEPROC lpEnumFunc, intptr_t Param);

/*! EnumFileFromPakA() :
 *  EnumFileFromPakW() with an ANSI path (UTF-8 on Linux; widened into at
 *  most 260 UTF-16 units, and one that does not convert or fit gives 0) and
 *  FileName as an ANSI string of at most 260 bytes, empty when the name has
 *  no exact form in the code page: characters are never replaced by
 *  look-alikes (full-width dots and slashes stay out of a name that passed
 *  no name check) nor by the default character.
 */
VILMPAK_API int32_t VILMPAK_CALL EnumFileFromPakA(const char* PakFileName,
                                                  ENUMPAKFILEPROC lpEnumFunc, intptr_t Param);

/*! EnumFileFromPak2W(), EnumFileFromPak2A() : [full build]
 *  EnumFileFromPakW() and EnumFileFromPakA() with the archive-and-entry
 *  callback, which also receives PakFileName, the very pointer given here.
 */
VILMPAK_API int32_t VILMPAK_CALL EnumFileFromPak2W(const vilmpak_wchar* PakFileName,
                                                   ENUMPAKFILEPROC2W lpEnumFunc, intptr_t Param);
VILMPAK_API int32_t VILMPAK_CALL EnumFileFromPak2A(const char* PakFileName,
                                                   ENUMPAKFILEPROC2A lpEnumFunc, intptr_t Param);

/*-************************************
 *  LZSS encoders [full build]
 **************************************/

/*! lzsscompressbound() :
 *  @SrcLen  input size in bytes.
 *  @return  the output buffer size the encoders need for SrcLen input bytes:
 *           ((9 * SrcLen - 9) >> 3) + 2 in wrapping 32-bit arithmetic. That
 *           is SrcLen + ceil(SrcLen / 8) for 1 <= SrcLen <= 477,218,589. For
 *           SrcLen 0 it is 2^29; above 477,218,589 the value wraps and is
 *           meaningless, so such inputs must not be compressed in one call.
 */
VILMPAK_API uint32_t VILMPAK_CALL lzsscompressbound(uint32_t SrcLen);

/*! lzsscompress2(), lzsscompress2_xor() :
 *  Encode InBuf[0 .. InLen) as an LZSS stream (the _xor form: the masked
 *  stream of method 3). The output is fully determined by the input and the
 *  level.
 *  @InBuf          input bytes.
 *  @InLen          input size, at most 477,218,589.
 *  @OutBuf         at least lzsscompressbound(InLen) bytes and at least 1;
 *                  the encoder takes no capacity and checks none.
 *  @OutLen         receives the stream length; its old value is never read.
 *  @CompressLevel  0 greedy, 1 one-step look-ahead (slower, usually
 *                  smaller); values above 1 count as 1, below 0 as 0.
 *  On success *OutLen holds the stream length (0 for empty input, although
 *  OutBuf[0] is still written). If the encoder's 300 KiB working state cannot
 *  be allocated, *OutLen is 0 and OutBuf is untouched.
 */
VILMPAK_API void VILMPAK_CALL lzsscompress2(const void* InBuf, uint32_t InLen, void* OutBuf,
                                            uint32_t* OutLen, int32_t CompressLevel);
VILMPAK_API void VILMPAK_CALL lzsscompress2_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                                uint32_t* OutLen, int32_t CompressLevel);

/*! lzsscompress(), lzsscompress_xor() :
 *  lzsscompress2() and lzsscompress2_xor() with CompressLevel 0.
 */
VILMPAK_API void VILMPAK_CALL lzsscompress(const void* InBuf, uint32_t InLen, void* OutBuf,
                                           uint32_t* OutLen);
VILMPAK_API void VILMPAK_CALL lzsscompress_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                               uint32_t* OutLen);

/*-************************************
 *  Archive creation [full build]
 *
 *  Creation uses one process-wide state: one creation at a time per process.
 **************************************/

/*! encodepakfile2W() :
 *  Packs the directory FileName into the archive FileName + ".pak", LZSS
 *  method 1. Trailing separators of FileName are ignored, so "music/" packs
 *  into music.pak beside the folder, never inside it. When something of the
 *  archive's name exists, asks (Yes/No, No the default) before replacing it;
 *  without anyone to ask, the answer is No. The archive is written under a
 *  temporary name beside the target and renamed over it only when complete,
 *  so a failed or interrupted creation leaves a previous archive untouched.
 *  Prints "File Count=n", "Packing dir/file k: name" and, on standard error,
 *  one line for each entry left out (unreadable file, name too long or not
 *  convertible) and for an archive that cannot be written.
 *  @FileName   UTF-16 path of the directory.
 *  @CompLevel  encoder level (0 greedy, 1 look-ahead; clamped). At a level
 *              other than 0 a file that does not shrink is stored.
 *  @return     always 0; failures are reported on the console only.
 */
VILMPAK_API int32_t VILMPAK_CALL encodepakfile2W(const vilmpak_wchar* FileName, int32_t CompLevel);

/*! encodepakfile2A() : encodepakfile2W() for an ANSI path (UTF-8 on Linux). */
VILMPAK_API int32_t VILMPAK_CALL encodepakfile2A(const char* FileName, int32_t CompLevel);

/*! encodepakfileW(), encodepakfile() : the above at level 1. */
VILMPAK_API int32_t VILMPAK_CALL encodepakfileW(const vilmpak_wchar* FileName);
VILMPAK_API int32_t VILMPAK_CALL encodepakfile(const char* FileName);

/*! setcopyrightinfo() :
 *  Sets the text of the copyright block of every later archive made by this
 *  loaded library (initially "OW531"). The bytes are stored as given.
 *  @CopyrightInfo  zero-terminated text of at most 249 bytes.
 *  @return  its length when accepted (0 for the empty text); 0 when it is 250
 *           bytes or longer, and the previous text stays.
 */
VILMPAK_API int32_t VILMPAK_CALL setcopyrightinfo(const char* CopyrightInfo);

#ifdef __cplusplus
}
#endif

#endif /* VILMPAK_H */
