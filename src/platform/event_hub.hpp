#pragma once

// The events of the running application: the page's listeners (added through
// the event facility), the back end's listeners, and delivery to both. emit
// may be called from any thread (a command body, the sign-in thread, the main
// thread): the page's deliveries go to the main context, which drops them once
// the page is detached because its view is gone; back-end listeners run on the
// disk queue, between command calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "platform/command_queue.hpp"
#include "platform/main_context.hpp"

namespace brivanta::platform {

class EventHub {
public:
    // Runs a script in the page; called on the main context only.
    using Evaluate = std::function<void(const std::string& script)>;

    EventHub(MainContext& main, CommandQueue& disk_queue);

    // Any thread. The name has already been checked.
    Status emit(std::string_view event, std::string payload_json);

    // Any thread.
    void listen(std::string_view event, App::Listener listener);
    std::int64_t listen_page(std::string_view event, std::int64_t handler);
    void unlisten_page(std::string_view event, std::int64_t event_id);
    // A new document forgets the listeners of the previous one.
    void forget_page_listeners();

    // On the main context: where page deliveries go from now on, and that
    // the page is gone (deliveries still queued are dropped).
    void attach_page(Evaluate evaluate);
    void detach_page();

private:
    struct PageListener {
        std::string event;
        std::int64_t id;
        std::int64_t handler;
    };
    struct BackEndListener {
        std::string event;
        App::Listener listener;
    };
    // Read and written on the main context only; queued deliveries share it.
    struct Page {
        Evaluate evaluate;
    };

    MainContext& m_main;
    CommandQueue& m_disk_queue;
    std::shared_ptr<Page> m_page = std::make_shared<Page>();

    std::mutex m_mutex;
    std::vector<PageListener> m_page_listeners;
    std::vector<BackEndListener> m_back_end_listeners;
    std::int64_t m_next_event_id = 1;
};

}  // namespace brivanta::platform
