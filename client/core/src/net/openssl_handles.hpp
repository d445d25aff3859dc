#pragma once
// Owning handles for OpenSSL objects, freed by their OpenSSL free function.

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quorvane {

template <auto Free>
struct OpenSslDeleter {
    template <class T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};

using X509Handle = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using KeyHandle = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using BioHandle = std::unique_ptr<BIO, OpenSslDeleter<BIO_free>>;
using GeneralNamesHandle = std::unique_ptr<GENERAL_NAMES, OpenSslDeleter<GENERAL_NAMES_free>>;

}  // namespace quorvane
