#pragma once

// One AES-256-CBC cipher context for the length of one call, keyed from a pass phrase
// and the engine's salt (key and IV both derived, so equal texts encrypt equally).

#include <openssl/evp.h>

#include "engine/base/CVelString.h"

namespace ts {

class CVelCipherContext {
 public:
  CVelCipherContext() : m_pCtx(EVP_CIPHER_CTX_new()) {}
  ~CVelCipherContext() { EVP_CIPHER_CTX_free(m_pCtx); }
  CVelCipherContext(const CVelCipherContext&) = delete;
  CVelCipherContext& operator=(const CVelCipherContext&) = delete;

  bool InitEncrypt(const CVelString& sPassPhrase);
  bool InitDecrypt(const CVelString& sPassPhrase);
  EVP_CIPHER_CTX* Get() const { return m_pCtx; }

 private:
  bool Init(const CVelString& sPassPhrase, bool bEncrypt);
  EVP_CIPHER_CTX* m_pCtx;
};

}  // namespace ts
