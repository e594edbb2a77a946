#pragma once

// OpenSSL's libcrypto, loaded on its first use instead of with the application module. Nothing
// the first frame shows needs it, and loading it binds a few thousand of its symbols (it calls its
// own functions through the symbol table): the first encryption or decryption, on a storage
// worker, pays for that instead of the screen thread, and a start that reads nothing encrypted
// never loads it.

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kv {

#define KV_LIBCRYPTO_FUNCTIONS(F)                                                                            \
    F(EVP_CIPHER_CTX_new)                                                                                    \
    F(EVP_CIPHER_CTX_free)                                                                                   \
    F(EVP_CIPHER_CTX_ctrl)                                                                                   \
    F(EVP_aes_256_gcm)                                                                                       \
    F(EVP_aes_256_ctr)                                                                                       \
    F(EVP_EncryptInit_ex)                                                                                    \
    F(EVP_EncryptUpdate)                                                                                     \
    F(EVP_EncryptFinal_ex)                                                                                   \
    F(EVP_DecryptInit_ex)                                                                                    \
    F(EVP_DecryptUpdate)                                                                                     \
    F(EVP_DecryptFinal_ex)                                                                                   \
    F(RAND_bytes)

/// The libcrypto functions this program calls, each under its own name.
struct LibCrypto {
#define KV_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    KV_LIBCRYPTO_FUNCTIONS(KV_LIBCRYPTO_MEMBER)
#undef KV_LIBCRYPTO_MEMBER
};

/// The library, loaded once by whichever thread comes first. Throws std::runtime_error when the
/// library or one of its functions cannot be found.
const LibCrypto& libCrypto();

} // namespace kv
