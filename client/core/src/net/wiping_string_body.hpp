#pragma once
// A Beast body that reads into a text as Beast's string body does, except that when the text has to grow,
// the buffer it leaves is wiped: a request to the bridge or a reply of a node may hold secrets. Included
// only by the sources that hold the HTTP I/O (Beast stays out of widely used headers).

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include "common/wipe.hpp"

namespace quorvane {

struct WipingStringBody {
    using value_type = std::string;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& error) {
            error = {};
            if (!length) return;
            if (*length > body_.max_size()) {
                error = boost::beast::http::error::buffer_overflow;
                return;
            }
            reserve_wiping(body_, static_cast<std::size_t>(*length));
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& error) {
            error = {};
            const std::size_t size = boost::asio::buffer_size(buffers);
            reserve_wiping(body_, size);
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                body_.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            return size;
        }

        void finish(boost::system::error_code& error) { error = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace quorvane
