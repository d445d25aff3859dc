#pragma once
// A record shared between the store's working state and its committed versions: copying the handle shares
// the record, and the writer's edit() copies it first only while another handle still holds it. Readers
// only ever read through const access, so a committed version never changes under them. The record's
// texts are wiped when its last handle lets it go, on whichever thread that is.
//
// The writer alone edits, and only its working state's handle: a record no committed version shares cannot
// gain a holder meanwhile, since handles are copied only from the working state (by the writer) or from a
// committed version (which then shares it already).

#include <atomic>
#include <utility>

#include "json/exact_codec.hpp"
#include "json/fast_codec.hpp"
#include "json/record_wipe.hpp"

namespace quorvane {

template <class T>
class CopyOnWrite {
public:
    CopyOnWrite() : box_(new Box{}) {}
    // A record put in place of the one held (not an edit of it: nothing is copied).
    CopyOnWrite(T value) : box_(new Box{1, std::move(value)}) {}  // NOLINT(google-explicit-constructor)
    CopyOnWrite(const CopyOnWrite& other) noexcept : box_(other.box_) { box_->holders.fetch_add(1); }
    CopyOnWrite(CopyOnWrite&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    CopyOnWrite& operator=(CopyOnWrite other) noexcept {
        std::swap(box_, other.box_);
        return *this;
    }
    CopyOnWrite& operator=(T value) { return *this = CopyOnWrite(std::move(value)); }
    ~CopyOnWrite() { let_go(box_); }

    const T& operator*() const { return box_->value; }
    // A held list is read as the list.
    auto begin() const requires requires(const T& list) { list.begin(); }
    { return box_->value.begin(); }
    auto end() const requires requires(const T& list) { list.end(); }
    { return box_->value.end(); }
    // Read as the record it holds.
    operator const T&() const { return box_->value; }  // NOLINT(google-explicit-constructor)
    const T* operator->() const { return &box_->value; }

    // The record for a change: this handle's own, copied first when another handle shares it.
    T& edit() {
        if (box_->holders.load(std::memory_order_acquire) != 1) {
            Box* own = new Box{1, box_->value};
            let_go(std::exchange(box_, own));
        }
        return box_->value;
    }

    // Whether both handles hold the same record (not merely equal ones).
    bool shares_with(const CopyOnWrite& other) const { return box_ == other.box_; }

    // The texts are wiped now when no other handle holds the record; else its last holder wipes them.
    void wipe_own_texts() {
        if (box_ != nullptr && box_->holders.load(std::memory_order_acquire) == 1) json::wipe_texts(box_->value);
    }

    bool operator==(const CopyOnWrite& other) const { return box_ == other.box_ || box_->value == other.box_->value; }
    bool operator==(const T& other) const { return box_->value == other; }

private:
    struct Box {
        std::atomic<long> holders{1};
        T value;
    };

    static void let_go(Box* box) {
        if (box == nullptr || box->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        json::wipe_texts(box->value);
        delete box;
    }

    Box* box_;
};

}  // namespace quorvane

namespace quorvane::json {

// Read and written as the record it holds.
template <class T>
struct Codec<CopyOnWrite<T>> {
    static Status read(PullReader& reader, CopyOnWrite<T>& out) { return Codec<T>::read(reader, out.edit()); }
    static Status read(const JsonValue& value, CopyOnWrite<T>& out) { return Codec<T>::read(value, out.edit()); }
    template <class Writer>
    static void write(Writer& writer, const CopyOnWrite<T>& value) {
        Codec<T>::write(writer, *value);
    }
    static JsonValue to_value(const CopyOnWrite<T>& value) { return Codec<T>::to_value(*value); }
};

template <class T>
struct FastCodec<CopyOnWrite<T>> {
    static bool read(FastReader& reader, CopyOnWrite<T>& out) { return FastCodec<T>::read(reader, out.edit()); }
};

}  // namespace quorvane::json
