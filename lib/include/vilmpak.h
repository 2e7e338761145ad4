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
VILMPAK_API int32_t VILMPAK_CALL lzssdecompress_xor(const void* InBuf, uint32_t InLen,
                                                    void* OutBuf, uint32_t OutLen);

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
 *  OutBuf[0] is still written). If the encoder's 272 KiB working state cannot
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
