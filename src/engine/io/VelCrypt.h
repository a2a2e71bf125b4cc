#pragma once

// MD5 digests, Base64, the CRC-32 check value, and the reversible encryption of stored
// passwords (AES-256-CBC under a pass phrase, Base64 outside, CRC-32 inside), plus the
// reader of the older garbled password form. Nothing here traces a text or a key.

#include <cstddef>
#include <cstdint>

#include "engine/base/CVelString.h"

namespace ts {

bool VelMd5(const void* pData, size_t nLen, uint8_t digest[16], CVelString& sErr);
CVelStringA VelMd5HexA(const void* pData, size_t nLen);  // 32 lower-case hex digits
CVelStringA VelMd5HexA(const CVelStringA& s);
// An MD5 digest of bytes given a piece at a time (a file sent in parts).
class VelMd5Stream {
 public:
  VelMd5Stream();
  ~VelMd5Stream();
  VelMd5Stream(const VelMd5Stream&) = delete;
  VelMd5Stream& operator=(const VelMd5Stream&) = delete;
  void Add(const void* pData, size_t nLen);
  // 32 lower-case hex digits of what was added since the last call; empty where it failed.
  CVelStringA TakeHexA();

 private:
  void* m_pCtx;
  bool m_bOk;
};
uint32_t TsStringCrc(const void* pData, size_t nLen);

enum : int {
  kBase64NoPad = 0x1,
  kBase64NoCrLf = 0x2,  // without it, lines of 76 characters end in CR LF
};
int Base64EncodeGetRequiredLength(int nSrcLen, int nFlags);
// False when the room is too small (nothing written); *pnDestLen gets the count written.
bool Base64Encode(const uint8_t* pSrc, int nSrcLen, char* pDest, int* pnDestLen, int nFlags);
// Skips characters outside the alphabet. *pnDestLen gets the full decoded length; false
// without a destination or when it did not fit (only whole groups that fit are written).
bool Base64Decode(const char* pSrc, int nSrcLen, uint8_t* pDest, int* pnDestLen);
int Base64CharValue(char c);
CVelStringA VelBase64EncodeBinary(const void* pData, int nLen);
CVelStringA VelBase64EncodeString(const CVelStringA& s);

// The salt and the records' pass phrase are settings. Their defaults are the values
// existing stored texts were made with; a salt must be 8 bytes.
bool TsSetEncryptionSalt(const CVelStringA& sSalt);
CVelStringA TsGetEncryptionSalt();
void TsSetConnectPassPhrase(const CVelString& sPassPhrase);
CVelString TsGetConnectPassPhrase();

bool TsEncryptString(const CVelString& sPlain, const CVelString& sPassPhrase, CVelStringA& sEncrypted,
                     CVelString& sErr);
bool TsDecryptString(const CVelStringA& sEncrypted, const CVelString& sPassPhrase, CVelString& sPlain,
                     CVelString& sErr);
// The old form: one character per garbled byte.
bool TsUngarblePassword(const CVelString& sGarbled, CVelString& sPlain, CVelString& sErr);
// The inverse, for tests and migrations.
CVelString TsGarblePassword(const CVelString& sPlain);

}  // namespace ts
