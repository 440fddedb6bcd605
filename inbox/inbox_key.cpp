#include "inbox/inbox_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "inbox/inbox_crypto.h"
#include "model/error.h"

namespace qp {
namespace {

constexpr int kNewKeyBits = 3072;
constexpr const char* kBadPublicKey =
    "「受信データの公開鍵」が正しくありません。受信データの設定で鍵を作成してください。";

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::string OpenSslReason() {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string DerOf(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(key, &der);
    if (n <= 0) throw Error("公開鍵を書き出せません: " + OpenSslReason());
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

Bn BnParam(EVP_PKEY* key, const char* param) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, param, &raw) != 1) throw Error(kBadPublicKey);
    return Bn(raw);
}

std::string Decimal(const BIGNUM* bn) {
    char* text = BN_bn2dec(bn);
    if (!text) throw Error(kBadPublicKey);
    std::string out(text);
    OPENSSL_free(text);
    return out;
}

std::string Hex(const BIGNUM* bn, int bytes) {
    std::string raw(static_cast<std::size_t>(bytes), '\0');
    if (BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(raw.data()), bytes) != bytes) throw Error(kBadPublicKey);
    return inbox::Hex(raw);
}

std::string MontgomeryR2(const BIGNUM* n, int bytes) {
    const int limbs = (8 * bytes + 27) / 28;
    const Bn r(BN_new()), r2(BN_new());
    BN_CTX* ctx = BN_CTX_new();
    const bool ok = r && r2 && ctx && BN_set_bit(r.get(), 28 * limbs) == 1 && BN_mod_sqr(r2.get(), r.get(), n, ctx) == 1;
    BN_CTX_free(ctx);
    if (!ok) throw Error(kBadPublicKey);
    return Hex(r2.get(), bytes);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError(path + " を開けません: " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw FileError(path + " を読めません。");
    return text.str();
}

// Creates path with bytes, mode 0600, never over a file that appeared meanwhile; a failed
// write removes what it made.
void WriteNewFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(path + " を作成できません: " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int error = done == bytes.size() ? 0 : errno;
    const bool synced = error == 0 && ::fsync(fd) == 0;
    const int syncError = synced ? 0 : (error != 0 ? error : errno);
    if (::close(fd) != 0 && synced) {
        const int closeError = errno;
        ::unlink(path.c_str());
        throw FileError(path + " を書き込めません: " + std::strerror(closeError));
    }
    if (!synced) {
        ::unlink(path.c_str());
        throw FileError(path + " を書き込めません: " + std::strerror(syncError));
    }
}

// The passphrase given, never a prompt of OpenSSL's own.
int GivePassphrase(char* buf, int size, int, void* user) {
    const auto* pass = static_cast<const std::string*>(user);
    if (pass->empty() || static_cast<int>(pass->size()) > size) return -1;
    std::memcpy(buf, pass->data(), pass->size());
    return static_cast<int>(pass->size());
}

}  // namespace

TInboxPublicKey ReadInboxPublicKey(const std::string& base64Der) {
    const auto der = inbox::FromBase64(base64Der);
    if (!der || der->empty()) throw Error(kBadPublicKey);
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    const Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())));
    ERR_clear_error();
    if (!key || p != reinterpret_cast<const unsigned char*>(der->data()) + der->size() ||
        !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) < 3072 || EVP_PKEY_get_bits(key.get()) > 4096)
        throw Error(kBadPublicKey);
    TInboxPublicKey out;
    out.KeyId = inbox::Hex(inbox::Sha256(*der).substr(0, 8));
    const Bn n = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_N);
    out.Bytes = EVP_PKEY_get_size(key.get());
    out.Modulus = Hex(n.get(), out.Bytes);
    out.MontgomeryR2 = MontgomeryR2(n.get(), out.Bytes);
    out.Exponent = Decimal(BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E).get());
    return out;
}

std::string MakeInboxKeyPair(const std::string& keyFile, const std::string& passphrase) {
    struct stat st {};
    if (::lstat(keyFile.c_str(), &st) == 0)
        throw FileError(keyFile + " はすでにあります。別の鍵の受信データを読めなくならないよう、上書きしません。");
    const Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kNewKeyBits) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        throw Error("鍵を作成できません: " + OpenSslReason());
    const Pkey key(raw);
    const Bio bio(BIO_new(BIO_s_secmem()));
    const int written =
        passphrase.empty()
            ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
            : PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), passphrase.data(),
                                            static_cast<int>(passphrase.size()), nullptr, nullptr);
    if (written != 1) throw Error("秘密鍵を書き出せません: " + OpenSslReason());
    char* pem = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &pem);
    WriteNewFile(keyFile, std::string_view(pem, static_cast<std::size_t>(size)));
    return inbox::Base64(DerOf(key.get()));
}

struct TInboxPrivateKey::Impl {
    Pkey key;
};

TInboxPrivateKey::TInboxPrivateKey(const std::string& keyFile, const std::string& passphrase)
    : impl_(std::make_unique<Impl>()) {
    if (keyFile.empty()) throw Error("受信データの秘密鍵ファイルが設定されていません。");
    std::string pem = ReadWholeFile(keyFile);
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::string pass = passphrase;
    impl_->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassphrase, &pass));
    OPENSSL_cleanse(pem.data(), pem.size());
    OPENSSL_cleanse(pass.data(), pass.size());
    ERR_clear_error();
    if (!impl_->key) {
        if (NeedsPassphrase(keyFile))
            throw Error(passphrase.empty() ? "秘密鍵ファイルのパスフレーズを入力してください。"
                                           : "秘密鍵ファイルのパスフレーズが違います。");
        throw Error(keyFile + " は秘密鍵ファイルではありません。");
    }
    if (!EVP_PKEY_is_a(impl_->key.get(), "RSA")) throw Error(keyFile + " はRSAの秘密鍵ではありません。");
}

TInboxPrivateKey::~TInboxPrivateKey() = default;

bool TInboxPrivateKey::NeedsPassphrase(const std::string& keyFile) {
    std::ifstream in(keyFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos) return true;
        if (line.find("Proc-Type: 4,ENCRYPTED") != std::string::npos) return true;
    }
    return false;
}

std::string TInboxPrivateKey::PublicBase64() const {
    return inbox::Base64(DerOf(impl_->key.get()));
}

std::string TInboxPrivateKey::KeyId() const {
    return inbox::Hex(inbox::Sha256(DerOf(impl_->key.get())).substr(0, 8));
}

std::optional<std::string> TInboxPrivateKey::Unwrap(const std::string& wrapped) const {
    const Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->key.get(), nullptr));
    std::string out(static_cast<std::size_t>(EVP_PKEY_get_size(impl_->key.get())), '\0');
    std::size_t len = out.size();
    const bool opened =
        ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) == 1;
    ERR_clear_error();
    if (!opened) return std::nullopt;
    out.resize(len);
    return out;
}

void CheckKeyMatches(const TInboxPrivateKey& key, const std::string& projectPublicKey) {
    if (!inbox::SameBytes(key.PublicBase64(), projectPublicKey))
        throw Error("秘密鍵ファイルがこのプロジェクトの「受信データの公開鍵」と合いません。正しい秘密鍵ファイルを指定してください。");
}

}  // namespace qp
