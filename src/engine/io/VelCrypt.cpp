/*
 * Computes MD5 and CRC-32 values, converts to and from Base64, and encrypts and decrypts strings
 * under a pass phrase. Encryption appends the CRC of the UTF-8 text, runs the result through AES
 * and writes Base64; decryption goes the same way back and accepts a text only if the CRC matches.
 * Both directions derive key and IV in CVelCipherContext::Init from the pass phrase and the
 * process-wide salt, so a salt changed between the two makes a text unreadable. The salt and the
 * stored pass phrase share one mutex. The garbled form at the end uses neither.
 */
#include "engine/io/VelCrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/io/CVelCipherContext.h"
#include "engine/io/CVelTempBuffer.h"

namespace ts {

// --- digests ---------------------------------------------------------------------------

bool VelMd5(const void* pData, size_t nLen, uint8_t digest[16], CVelString& sErr) {
  unsigned char local[MD5_DIGEST_LENGTH];
  unsigned int nOut = 0;
  if (EVP_Digest(pData, nLen, local, &nOut, EVP_md5(), nullptr) != 1 || nOut != MD5_DIGEST_LENGTH) {
    sErr = u"cannot compute hash";
    return false;
  }
  std::memcpy(digest, local, 16);
  return true;
}

CVelStringA VelMd5HexA(const void* pData, size_t nLen) {
  uint8_t digest[16];
  CVelString sErr;
  if (!VelMd5(pData, nLen, digest, sErr)) return CVelStringA();
  CVelStringA s;
  RfByteArrayToHexLowerA(digest, 16, s);
  return s;
}

CVelStringA VelMd5HexA(const CVelStringA& s) { return VelMd5HexA(s.GetString(), static_cast<size_t>(s.GetLength())); }

VelMd5Stream::VelMd5Stream() : m_pCtx(EVP_MD_CTX_new()) {
  // Without a context m_bOk stays false; Add then does nothing and TakeHexA yields an empty
  // string.
  m_bOk = m_pCtx && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_pCtx), EVP_md5(), nullptr) == 1;
}

VelMd5Stream::~VelMd5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_pCtx)); }

void VelMd5Stream::Add(const void* pData, size_t nLen) {
  // One failed piece spoils the digest: later pieces are skipped until TakeHexA starts anew.
  if (m_bOk) m_bOk = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_pCtx), pData, nLen) == 1;
}

CVelStringA VelMd5Stream::TakeHexA() {
  unsigned char digest[MD5_DIGEST_LENGTH];
  unsigned int nOut = 0;
  const bool bOk =
      m_bOk && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_pCtx), digest, &nOut) == 1 && nOut == MD5_DIGEST_LENGTH;
  // The context is set up again whatever the outcome, so the object can take the next digest; bOk
  // keeps the old state that this line overwrites.
  m_bOk = m_pCtx && EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_pCtx), EVP_md5(), nullptr) == 1;
  CVelStringA s;
  if (bOk) RfByteArrayToHexLowerA(digest, 16, s);
  return s;
}

uint32_t TsStringCrc(const void* pData, size_t nLen) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(pData);
  // zlib takes a 32-bit length, so long input goes in pieces of up to 1 GiB, each continuing the
  // CRC so far: 2.5 GiB takes three calls. Empty input gives 0.
  while (nLen > 0) {
    uInt n = nLen > 0x40000000u ? 0x40000000u : static_cast<uInt>(nLen);
    crc = crc32(crc, p, n);
    p += n;
    nLen -= n;
  }
  return static_cast<uint32_t>(crc);
}

// --- Base64 ----------------------------------------------------------------------------

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Gives an upper bound, not the exact length. For 10 bytes and no flags: 40 / 3 is 13, plus 10 % 3
// makes 14, rounded up to 16 for whole groups of four, plus 2 for one line break makes 18;
// Base64Encode writes 16. The 64-bit product keeps the size check itself from overflowing.
int Base64EncodeGetRequiredLength(int nSrcLen, int nFlags) {
  int64_t nSrcLen4 = static_cast<int64_t>(nSrcLen) * 4;
  VEL_ASSERT_MSG(nSrcLen4 <= 2147483647, "nSrcLen4 <= 2147483647", "vel-crypt");
  int nLen = static_cast<int>(nSrcLen4 / 3);
  if (!(nFlags & kBase64NoPad)) nLen += nSrcLen % 3;
  int nLines = nLen / 76 + 1;
  int nRest = nLen % 76;
  if (nRest != 0 && nRest % 4 != 0) nLen += 4 - nRest % 4;
  if (!(nFlags & kBase64NoCrLf)) nLen += 2 * nLines;
  return nLen;
}

bool Base64Encode(const uint8_t* pSrc, int nSrcLen, char* pDest, int* pnDestLen, int nFlags) {
  if (!pSrc || !pDest || !pnDestLen) return false;
  if (*pnDestLen < Base64EncodeGetRequiredLength(nSrcLen, nFlags)) return false;
  const bool bBreaks = !(nFlags & kBase64NoCrLf);
  int nWritten = 0;
  const int nGroups = nSrcLen / 3;
  int iGroup = 0;
  // A line holds 19 groups: 57 bytes, 76 characters. The last line takes the remainder and may be
  // empty, as for exactly 57 bytes, where 76 characters and one line break come out.
  const int nLines = nGroups / 19 + 1;
  for (int iLine = 0; iLine < nLines; ++iLine) {
    int nInLine = iLine + 1 < nLines ? 19 : nGroups % 19;
    for (int k = 0; k < nInLine; ++k, ++iGroup) {
      const uint8_t* p = pSrc + 3 * iGroup;
      uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
      pDest[nWritten++] = kAlphabet[(v >> 18) & 63];
      pDest[nWritten++] = kAlphabet[(v >> 12) & 63];
      pDest[nWritten++] = kAlphabet[(v >> 6) & 63];
      pDest[nWritten++] = kAlphabet[v & 63];
    }
    if (bBreaks) {
      pDest[nWritten++] = '\r';
      pDest[nWritten++] = '\n';
    }
  }
  // The break after the last line goes, so that the one or two bytes left over continue that line.
  if (bBreaks && nWritten >= 2) nWritten -= 2;
  int nLeft = nSrcLen % 3;
  // One byte left gives two characters, two give three. The single byte 0x4D becomes the values 19
  // and 16, so "TQ==" with padding.
  if (nLeft > 0) {
    const uint8_t* p = pSrc + 3 * nGroups;
    uint32_t v = static_cast<uint32_t>(p[0]) << 16;
    if (nLeft == 2) v |= static_cast<uint32_t>(p[1]) << 8;
    pDest[nWritten++] = kAlphabet[(v >> 18) & 63];
    pDest[nWritten++] = kAlphabet[(v >> 12) & 63];
    if (nLeft == 2) pDest[nWritten++] = kAlphabet[(v >> 6) & 63];
    if (!(nFlags & kBase64NoPad)) {
      pDest[nWritten++] = '=';
      if (nLeft == 1) pDest[nWritten++] = '=';
    }
  }
  *pnDestLen = nWritten;
  return true;
}

int Base64CharValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Base64Decode(const char* pSrc, int nSrcLen, uint8_t* pDest, int* pnDestLen) {
  VEL_ASSERT_MSG(pSrc != nullptr && pnDestLen != nullptr, "szSrc && pnDestLen", "vel-crypt");
  const int nRoom = *pnDestLen;
  int nTotal = 0;
  // Without a destination the loop only counts, which is how a caller learns the size. Once a
  // group does not fit, nothing more is written, but counting goes on.
  bool bFits = pDest != nullptr;
  int i = 0;
  while (i < nSrcLen && pSrc[i] != 0) {
    uint32_t v = 0;
    int k = 0;
    while (k < 4 && i < nSrcLen) {
      int n = Base64CharValue(pSrc[i++]);
      if (n < 0) continue;
      v = (v << 6) | static_cast<uint32_t>(n);
      ++k;
    }
    // A short last group is moved up to its place in the 24 bits, and 6 * k / 8 drops the filler:
    // "TQ==" has k = 2 and v = 0x4D0, shifted by 12 to 0x4D0000, and yields the one byte 0x4D.
    v <<= 6 * (4 - k);
    int nBytes = 6 * k / 8;
    if (bFits && nTotal + nBytes <= nRoom) {
      for (int b = 0; b < nBytes; ++b) pDest[nTotal + b] = static_cast<uint8_t>(v >> (16 - 8 * b));
    } else {
      bFits = false;
    }
    nTotal += nBytes;
  }
  *pnDestLen = nTotal;
  return bFits;
}

CVelStringA VelBase64EncodeBinary(const void* pData, int nLen) {
  int nRoom = Base64EncodeGetRequiredLength(nLen, 0) + 1;
  CVelStringA s;
  char* p = s.GetBuffer(nRoom);
  int nOut = nRoom;
  if (!Base64Encode(static_cast<const uint8_t*>(pData), nLen, p, &nOut, kBase64NoCrLf)) {
    s.ReleaseBufferSetLength(0);
    return CVelStringA("--cannot encode base64--");
  }
  s.ReleaseBufferSetLength(nOut);
  return s;
}

CVelStringA VelBase64EncodeString(const CVelStringA& s) { return VelBase64EncodeBinary(s.GetString(), s.GetLength()); }

// --- settings --------------------------------------------------------------------------

namespace {

// Function-local statics are built on first use, so the settings work even during static
// initialization elsewhere.
std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}
CVelStringA& SaltSetting() {
  static CVelStringA s("Hq2mZwLe");
  return s;
}
CVelString& PassPhraseSetting() {
  static CVelString s(u"Rb7oKdWq2N");
  return s;
}

}  // namespace

bool TsSetEncryptionSalt(const CVelStringA& sSalt) {
  // EVP_BytesToKey reads exactly 8 salt bytes and is given no length.
  if (sSalt.GetLength() != 8) return false;
  std::lock_guard<std::mutex> lock(SettingsMutex());
  SaltSetting() = CVelStringA(sSalt.GetString(), 8);  // a private copy for other threads
  return true;
}

CVelStringA TsGetEncryptionSalt() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return CVelStringA(SaltSetting().GetString(), SaltSetting().GetLength());
}

void TsSetConnectPassPhrase(const CVelString& sPassPhrase) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  PassPhraseSetting() = CVelString(sPassPhrase.GetString(), sPassPhrase.GetLength());
}

CVelString TsGetConnectPassPhrase() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return CVelString(PassPhraseSetting().GetString(), PassPhraseSetting().GetLength());
}

// --- encryption ------------------------------------------------------------------------

bool CVelCipherContext::Init(const CVelString& sPassPhrase, bool bEncrypt) {
  if (!m_pCtx) return false;
  CVelStringA sSalt = TsGetEncryptionSalt();
  CVelStringA sPass = RfUnicodeToUtf8(sPassPhrase);
  unsigned char key[32];
  unsigned char iv[16];
  const EVP_CIPHER* pCipher = EVP_aes_256_cbc();
  // No salt or IV is stored with the text, so digest, count and key size must stay as they are for
  // existing texts to decrypt. The call returns the key length, 32 for AES-256.
  int n = EVP_BytesToKey(pCipher, EVP_sha1(), reinterpret_cast<const unsigned char*>(sSalt.GetString()),
                         reinterpret_cast<const unsigned char*>(sPass.GetString()), sPass.GetLength(), 10, key, iv);
  bool bOk = n == 32 && (bEncrypt ? EVP_EncryptInit_ex(m_pCtx, pCipher, nullptr, key, iv)
                                  : EVP_DecryptInit_ex(m_pCtx, pCipher, nullptr, key, iv)) == 1;
  // OPENSSL_cleanse is not optimized away, as a memset of dying buffers may be.
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(iv, sizeof iv);
  if (!sPass.IsEmpty()) OPENSSL_cleanse(sPass.GetBuffer(), static_cast<size_t>(sPass.GetLength()));
  return bOk;
}

bool CVelCipherContext::InitEncrypt(const CVelString& sPassPhrase) { return Init(sPassPhrase, true); }
bool CVelCipherContext::InitDecrypt(const CVelString& sPassPhrase) { return Init(sPassPhrase, false); }

bool TsEncryptString(const CVelString& sPlain, const CVelString& sPassPhrase, CVelStringA& sEncrypted,
                     CVelString& sErr) {
  if (sPlain.IsEmpty()) {
    sEncrypted.Empty();
    return true;
  }
  // The CRC is always eight hex digits, so decryption can cut it off by position. "abc" becomes 11
  // bytes, which CBC padding makes 16 and Base64 24 characters.
  CVelStringA sData = RfUnicodeToUtf8(sPlain);
  char szCrc[9];
  std::snprintf(szCrc, sizeof szCrc, "%08x", TsStringCrc(sData.GetString(), static_cast<size_t>(sData.GetLength())));
  sData += szCrc;

  CVelCipherContext ctx;
  if (!ctx.InitEncrypt(sPassPhrase)) {
    sErr = u"TsEncryptString: Failed to init context";
    return false;
  }
  CVelTempBuffer buf(static_cast<size_t>(sData.GetLength()) + 16);
  if (EVP_EncryptInit_ex(ctx.Get(), nullptr, nullptr, nullptr, nullptr) != 1) {
    sErr = u"TsEncryptString: Failed to init encryption";
    return false;
  }
  int nOut = 0;
  if (EVP_EncryptUpdate(ctx.Get(), buf.GetData(), &nOut, reinterpret_cast<const unsigned char*>(sData.GetString()),
                        sData.GetLength()) != 1) {
    sErr = u"TsEncryptString: Failed to encrypt";
    return false;
  }
  int nFinal = 0;
  if (EVP_EncryptFinal_ex(ctx.Get(), buf.GetData() + nOut, &nFinal) != 1) {
    sErr = u"TsEncryptString: Failed to complete encryption";
    return false;
  }
  OPENSSL_cleanse(sData.GetBuffer(), static_cast<size_t>(sData.GetLength()));
  sEncrypted = VelBase64EncodeBinary(buf.GetData(), nOut + nFinal);
  return true;
}

bool TsDecryptString(const CVelStringA& sEncrypted, const CVelString& sPassPhrase, CVelString& sPlain,
                     CVelString& sErr) {
  if (sEncrypted.IsEmpty()) {
    sPlain.Empty();
    return true;
  }
  int nLen = 0;
  // Measures only; false is expected without a destination, so the result is ignored.
  Base64Decode(sEncrypted.GetString(), sEncrypted.GetLength(), nullptr, &nLen);
  if (nLen < 9) {
    sErr = u"TsDecryptString: input too short";
    return false;
  }
  CVelTempBuffer in(static_cast<size_t>(nLen));
  int nDecoded = nLen;
  if (!Base64Decode(sEncrypted.GetString(), sEncrypted.GetLength(), in.GetData(), &nDecoded)) {
    sErr = u"TsDecryptString: cannot decode input string";
    return false;
  }
  CVelCipherContext ctx;
  if (!ctx.InitDecrypt(sPassPhrase)) {
    sErr = u"TsDecryptString: Failed to init decryption";
    return false;
  }
  if (EVP_DecryptInit_ex(ctx.Get(), nullptr, nullptr, nullptr, nullptr) != 1) {
    sErr = u"TsEncryptString: Failed to init encryption";
    return false;
  }
  // EVP_DecryptUpdate may write up to a block more than it is given.
  CVelTempBuffer out(static_cast<size_t>(nDecoded) + 16 + 1);
  int nOut = 0;
  if (EVP_DecryptUpdate(ctx.Get(), out.GetData(), &nOut, in.GetData(), nDecoded) != 1) {
    sErr = u"TsEncryptString: Failed to decrypt";
    return false;
  }
  int nFinal = 0;
  // A wrong pass phrase mostly fails here on the padding; the CRC below is there for the cases
  // that pass.
  if (EVP_DecryptFinal_ex(ctx.Get(), out.GetData() + nOut, &nFinal) != 1) {
    sErr = u"TsEncryptString: Failed to complete decryption";
    return false;
  }
  const int nTotal = nOut + nFinal;
  const char* p = reinterpret_cast<const char*>(out.GetData());
  // With fewer than 8 bytes nText is 0 and szCrc takes them all, which keeps the copy inside its 9
  // bytes until the test below refuses them.
  int nText = nTotal >= 8 ? nTotal - 8 : 0;
  char szCrc[9] = {0};
  std::memcpy(szCrc, p + nText, static_cast<size_t>(nTotal - nText));
  unsigned nCrc = 0;
  int nUsed = 0;
  // %n tells how many characters were used: "12g45678" stops after two and is refused.
  if (nTotal < 8 || std::sscanf(szCrc, "%08x%n", &nCrc, &nUsed) != 1 || nUsed != 8) {
    sErr = u"TsDecryptString: Bad CRC";
    return false;
  }
  if (TsStringCrc(p, static_cast<size_t>(nText)) != nCrc) {
    sErr = u"TsDecryptString: Bad CRC";
    return false;
  }
  // Set only after the CRC matched, so a failed check leaves sPlain alone.
  sPlain = RfUtf8ToUnicodeStr(CVelStringA(p, nText));
  return true;
}

// --- the old garbled form --------------------------------------------------------------

namespace {

// The bit order reversed: its own inverse.
uint8_t Garble(uint8_t b) {
  // Bit 0 goes to bit 7 and so on: 0x41 (0100 0001) becomes 0x82 (1000 0010).
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<uint8_t>(r | (0x80u >> i));
  return r;
}

}  // namespace

bool TsUngarblePassword(const CVelString& sGarbled, CVelString& sPlain, CVelString& sErr) {
  CVelStringA sBytes;
  CT2CA(sBytes, sGarbled);
  for (int i = 0; i < sGarbled.GetLength(); ++i) {
    // A '?' from a character above 255 stands for one that had no byte; a real '?' is below 256
    // and passes.
    if (sGarbled[i] >= 256 && sBytes[i] == '?') {
      sErr.Format(u"cannot decrypt password: character %d has no byte form", i);
      return false;
    }
  }
  // The bytes go straight to UTF-8: a round trip through the code page would turn
  // 0x80-0x9F into '?' and lose those passwords.
  char* p = sBytes.GetBuffer();
  for (int i = 0; i < sBytes.GetLength(); ++i) p[i] = static_cast<char>(Garble(static_cast<uint8_t>(p[i])));
  sBytes.ReleaseBufferSetLength(sGarbled.GetLength());
  CVelString sConvErr;
  CVelString sOut;
  if (!RfUtf8ToUnicode(sBytes, sOut, sConvErr)) {
    sErr = CVelString(u"cannot decrypt password: ") + sConvErr;
    return false;
  }
  sPlain = sOut;
  return true;
}

// Each UTF-8 byte becomes one character from 0 to 255, so the result can be longer than the input:
// U+00E9 is C3 A9 and gives U+00C3 U+0095.
CVelString TsGarblePassword(const CVelString& sPlain) {
  CVelStringA sBytes = RfUnicodeToUtf8(sPlain);
  CVelString sOut;
  for (int i = 0; i < sBytes.GetLength(); ++i)
    sOut.AppendChar(static_cast<char16_t>(Garble(static_cast<uint8_t>(sBytes[i]))));
  return sOut;
}

}  // namespace ts
