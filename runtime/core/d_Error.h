#ifndef TALVOR_CORE_D_ERROR_H
#define TALVOR_CORE_D_ERROR_H

#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>

#include "core/d_Errorcodes.h"
#include "core/d_String.h"

// The one exception type of the runtime. Errors travel as pointers to heap
// objects (thrown by raise()); the handler that catches one owns it
// and holds it in a d_Error::Owned at once. A layer that reports a lower
// failure wraps it with raise(): the caught error becomes the `detail` of the
// new one, so one exception carries the whole cause chain.
class d_Error : public std::exception {
public:
    using Owned = std::unique_ptr<d_Error>;

    // The one way to raise: builds an error of `kind`, appends the message
    // `parts` in order, attaches `cause` (the caught error being wrapped) and
    // throws it. A part is anything `<<` takes, or a callable that appends
    // to the error itself when the text needs a loop or a choice. Whatever
    // throws on the way, building the message included, frees the new error
    // and the cause alike.
    template <class... Parts>
    [[noreturn]] static void raise(long kind, Owned cause, const Parts &...parts) {
        Owned error(new d_Error(kind));
        (error->append(parts), ...);
        error->set_detail(cause.release());
        throw error.release();
    }
    template <class... Parts>
    [[noreturn]] static void raise(long kind, const Parts &...parts) {
        static_assert(!(std::is_same_v<Parts, std::nullptr_t> || ...),
                      "a cause is passed as d_Error::Owned; no cause, no argument");
        raise(kind, Owned(), parts...);
    }

    d_Error();
    explicit d_Error(long kind);
    // Copies kind and message; the copy has no detail, so no chain is shared.
    d_Error(const d_Error &other);
    d_Error &operator=(const d_Error &) = delete;
    ~d_Error() override;

    const char *what() const noexcept override;

    long get_kind() const { return kind; }
    // Replaces the whole message by the new kind's description.
    void set_kind(long newKind);
    d_Error *get_detail() const { return detail; }
    // Takes ownership of cause. A detail set earlier is destroyed, unless the
    // new cause's chain still holds it.
    void set_detail(d_Error *cause);
    // True when this error or any error down the chain has the kind.
    bool contains(long wanted) const;

    d_Error &operator<<(const d_String &text);
    d_Error &operator<<(const char *text);
    // Written as a signed long, as the message formats numbers.
    d_Error &operator<<(unsigned long number);
    d_Error &operator<<(const d_Error &other);

    static const char *findDescription(long kind);

private:
    template <class Part>
    void append(const Part &part) {
        if constexpr (std::is_invocable_v<const Part &, d_Error &>) {
            part(*this);
        } else {
            *this << part;
        }
    }

    d_Error *detail;
    long kind;
    d_String message;
};

#endif
