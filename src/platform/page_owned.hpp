#pragma once

// What the page is owed while a command queue works for it (a reply to a
// message, a request to finish), kept on the main thread under an id. The
// queue is handed the id alone, so that it never holds, uses or
// releases a WebKit or JavaScriptCore object; the answer comes back to the
// main thread as plain data with the id. When the page goes (a new document,
// a web process that ended, the view destroyed) everything it was owed is
// dropped, each kind refusing its call as it goes, and a late answer finds its
// id gone. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace brivanta::platform {

template <typename Owed>
class PageOwned {
public:
    std::uint64_t keep(Owed owed) {
        const std::uint64_t id = m_next++;
        m_owed.emplace(id, std::move(owed));
        return id;
    }

    // What is owed under `id`, once; nothing when its page has gone.
    std::optional<Owed> take(std::uint64_t id) {
        auto found = m_owed.find(id);
        if (found == m_owed.end()) return std::nullopt;
        std::optional<Owed> owed(std::move(found->second));
        m_owed.erase(found);
        return owed;
    }

    void drop_all() {
        // Taken out first: a refusal may reach code that keeps something new.
        std::map<std::uint64_t, Owed> dropped;
        dropped.swap(m_owed);
    }

    std::size_t size() const { return m_owed.size(); }

private:
    std::map<std::uint64_t, Owed> m_owed;
    std::uint64_t m_next = 1;
};

}  // namespace brivanta::platform
