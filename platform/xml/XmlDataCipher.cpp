/*
 * Turns an XML text into a sealed base64 string and back. seal compresses with zlib, derives a key
 * from the key text and a fresh random salt, and encrypts with AES-256-GCM under a fresh random
 * nonce. It stores salt, nonce, tag and cipher text together. open splits that layout, checks the
 * tag while decrypting, and only then inflates. Every failure raises VbError InvalidProcedureCall
 * through fail.
 */
#include "platform/xml/XmlDataCipher.h"

#include <array>
#include <cctype>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "foundation/vb/VbError.h"

namespace platform::xml::XmlDataCipher {

namespace {

// 16 + 12 + 16 = 44 bytes come before the cipher text, and those header bytes alone encode to 60
// base64 characters.
constexpr size_t SaltSize = 16;
constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;
constexpr size_t KeySize = 32;
// Both seal and open pay for 100000 HMAC-SHA256 rounds, since the key is derived again from each
// blob's own salt.
constexpr int Iterations = 100000;
// A configuration never comes near this; the cap stops a crafted file from exhausting memory.
constexpr size_t MaxPlainSize = 64u << 20;

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string& what)
{
    vb::raiseError(vb::err::InvalidProcedureCall, what);
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::array<unsigned char, KeySize> deriveKey(const std::string& keyText, const unsigned char* salt)
{
    std::array<unsigned char, KeySize> key{};
    if (PKCS5_PBKDF2_HMAC(keyText.data(),
                          static_cast<int>(keyText.size()),
                          salt,
                          SaltSize,
                          Iterations,
                          EVP_sha256(),
                          KeySize,
                          key.data()) != 1) {
        fail("Key derivation failed");
    }
    return key;
}

// compressBound gives the worst-case size, and the buffer is then shrunk to what compress2
// produced.
Bytes compress(const std::string& plain)
{
    uLongf size = compressBound(plain.size());
    Bytes out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), Z_BEST_COMPRESSION) !=
        Z_OK) {
        fail("Compression failed");
    }
    out.resize(size);
    return out;
}

std::string decompress(const Bytes& packed)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        fail("Decompression failed");
    }
    std::string out;
    std::array<char, 16384> chunk{};
    zs.next_in = const_cast<Bytef*>(packed.data());
    zs.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    // The loop stops at the stream end, on an error, or once the output has passed 64 MiB
    // (67108864 bytes). It can pass the cap by at most one 16384-byte chunk; rc is then still
    // Z_OK, and the check below refuses the data.
    while (rc == Z_OK && out.size() <= MaxPlainSize) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = chunk.size();
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    // Input that ends before the stream is complete stops with an error code instead of
    // Z_STREAM_END and is refused.
    if (rc != Z_STREAM_END) {
        fail("Decompression failed");
    }
    return out;
}

std::string toBase64(const Bytes& data)
{
    // Four characters are written for each started group of three bytes, so 44 bytes give 4 × 15 =
    // 60.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes fromBase64(const std::string& text)
{
    std::string clean;
    // Whitespace is dropped first, so wrapped or indented text still decodes.
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            clean.push_back(c);
        }
    }
    if (clean.empty() || clean.size() % 4 != 0) {
        fail("Not an encrypted form");
    }
    Bytes out(clean.size() / 4 * 3);
    int n = EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) {
        fail("Not an encrypted form");
    }
    // EVP_DecodeBlock counts padding as zero bytes. Eight characters ending in "==" decode to 6
    // bytes, padding is 2, and 4 bytes are kept.
    size_t padding = clean.size() - clean.find_last_not_of('=') - 1;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

} // namespace

std::string seal(const std::string& plain, const std::string& keyText)
{
    Bytes packed = compress(plain);
    Bytes blob(SaltSize + NonceSize + TagSize + packed.size());
    unsigned char* salt = blob.data();
    unsigned char* nonce = salt + SaltSize;
    unsigned char* tag = nonce + NonceSize;
    unsigned char* cipher = tag + TagSize;
    // The nonce follows the salt in the blob, so one call fills both.
    if (RAND_bytes(salt, SaltSize + NonceSize) != 1) {
        fail("No random bytes");
    }
    auto key = deriveKey(keyText, salt);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int tail = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &n, packed.data(), static_cast<int>(packed.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) != 1) {
        fail("Encryption failed");
    }
    return toBase64(blob);
}

std::string open(const std::string& sealed, const std::string& keyText)
{
    Bytes blob = fromBase64(sealed);
    if (blob.size() < SaltSize + NonceSize + TagSize) {
        fail("Not an encrypted form");
    }
    const unsigned char* salt = blob.data();
    const unsigned char* nonce = salt + SaltSize;
    unsigned char* tag = blob.data() + SaltSize + NonceSize;
    const unsigned char* cipher = tag + TagSize;
    const size_t cipherSize = blob.size() - SaltSize - NonceSize - TagSize;
    auto key = deriveKey(keyText, salt);

    Bytes packed(cipherSize + 16);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    int tail = 0;
    // The tag must be set before the final call, which is where GCM compares it. A wrong key or
    // any changed byte fails there, before decompression sees the data.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), packed.data(), &n, cipher, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), packed.data() + n, &tail) != 1) {
        fail("The encrypted data is damaged or was written with another key");
    }
    packed.resize(static_cast<size_t>(n + tail));
    return decompress(packed);
}

} // namespace platform::xml::XmlDataCipher
