#pragma once
// The facts of the TLS certificate that a resource's own address presents: read live and recorded (on the
// node for a remote profile, in the contour for a local one), or removed. The store lock is never held
// while the certificate is read or the node is asked.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "net/cert.hpp"
#include "records/snapshot.hpp"
#include "store/command_frame.hpp"
#include "store/store_error.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The data member named by the template's first "url" field, else the member "url", when it is a text
// that is not blank (taken as stored); else "у ресурса нет URL для запроса сертификата".
std::expected<std::string, std::string> resource_certificate_url(const Snapshot& snapshot, const Resource& resource);

// Under the store lock: replaces the resource's records by one with the facts, fetched now; "не найдено:
// ресурс" when the resource is gone. Answers a copy of the stored record.
std::expected<Certificate, StoreError> save_local_certificate(VaultStore& store, std::string_view profile_id,
                                                              std::int64_t resource_id, const CertificateFields& facts);
// Under the store lock: removes the resource's records; "не найдено: сертификат" when it has none.
std::expected<void, StoreError> delete_local_certificate(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t resource_id);

struct CertificateLimits {
    SessionLimits session;
    TlsLimits tls;  // the live read: 30 s, as every TLS exchange of the client
};

// Local: the stored record; remote: the node's reply with "cache_synced".
boost::asio::awaitable<CommandResult> refresh_resource_certificate(SharedVaultStore state, std::string profile_id,
                                                                   std::int64_t resource_id,
                                                                   CertificateLimits limits = {});
// Local: {"changed": true, "revision": …}; remote: {"cache_synced": …, "saved": true}.
boost::asio::awaitable<CommandResult> delete_resource_certificate(SharedVaultStore state, std::string profile_id,
                                                                  std::int64_t resource_id, SessionLimits limits = {});

}  // namespace quorvane
