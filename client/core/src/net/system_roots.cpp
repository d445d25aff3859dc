/*
 * Reads a PEM bundle into a list of DER-encoded root certificates and turns every problem met on
 * the way into a text note instead of an error. The file is opened first, then its blocks are
 * walked in order, with certificates appended to the bundle and unusable ones counted. The
 * process-wide loader does this once for OpenSSL's default file, prints the notes and keeps the
 * store in a static that all callers share as read-only.
 */
#include "net/system_roots.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "common/openssl_error.hpp"
#include "net/openssl_handles.hpp"

namespace quorvane {
namespace {

constexpr std::string_view note_prefix = "System trust store: ";

bool certificate_block(const char* name) {
    return std::strcmp(name, PEM_STRING_X509) == 0 || std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0 ||
           std::strcmp(name, PEM_STRING_X509_OLD) == 0;
}

// The PEM blocks of the bundle, one at a time; a reading error other than the end becomes a note.
void read_blocks(BIO* bio, RootBundle& bundle, std::size_t& invalid) {
    // The loop ends only when no further block can be read. OpenSSL reports the plain end of the
    // file as "no start line", so that one error is normal and adds no note; an empty file
    // therefore gives no roots and no notes.
    while (true) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
            unsigned long error = ERR_peek_last_error();
            bool at_end = ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
            if (!at_end) bundle.notes.push_back(std::string(note_prefix) + take_openssl_error_text());
            ERR_clear_error();
            return;
        }
        // Blocks of other types, such as keys, are skipped without being counted as invalid, but
        // their buffers are still freed below.
        if (certificate_block(name)) {
            const unsigned char* in = data;
            // The decoder advances the pointer it is given, so it gets a copy and `data` keeps the
            // address that must be freed.
            X509Handle certificate(std::strcmp(name, PEM_STRING_X509_TRUSTED) == 0 ? d2i_X509_AUX(nullptr, &in, length)
                                                                                   : d2i_X509(nullptr, &in, length));
            if (certificate) {
                // The first call only measures and the second writes, moving `out` past the end.
                // Encoding again drops the extra trust settings a "trusted" block may carry.
                int der_length = i2d_X509(certificate.get(), nullptr);
                Bytes der(static_cast<std::size_t>(der_length));
                unsigned char* out = der.data();
                i2d_X509(certificate.get(), &out);
                bundle.roots.certificates.push_back(std::move(der));
            } else {
                // One bad certificate does not stop the reading. Its errors are cleared so that
                // they cannot be taken for the cause of a later failure.
                ++invalid;
                ERR_clear_error();
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
}

}  // namespace

RootBundle read_root_bundle(const std::string& path) {
    RootBundle bundle;
    BioHandle bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) {
        bundle.notes.push_back(std::string(note_prefix) + "cannot read " + path + ": " + std::strerror(errno));
        ERR_clear_error();
        return bundle;
    }
    std::size_t invalid = 0;
    read_blocks(bio.get(), bundle, invalid);
    if (invalid > 0)
        bundle.notes.push_back(std::string(note_prefix) + std::to_string(invalid) + " invalid roots ignored");
    return bundle;
}

std::shared_ptr<const RootStore> load_system_roots() {
    // Initialisation of a local static runs once even when several threads arrive together.
    // Changes to the file after that are not seen until the process restarts.
    static const std::shared_ptr<const RootStore> roots = [] {
        RootBundle bundle = read_root_bundle(X509_get_default_cert_file());
        for (const auto& note : bundle.notes) std::cerr << note << '\n';
        return std::make_shared<const RootStore>(std::move(bundle.roots));
    }();
    return roots;
}

}  // namespace quorvane
