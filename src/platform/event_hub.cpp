/*
 * Delivers a named event to page callbacks, through script evaluated on the main context, and to
 * back-end listeners, as jobs on the disk queue. Emitting picks the matching listeners under the
 * mutex, then hands the work over once the lock is released, so a listener registered later misses
 * that event. The mutex guards both lists and the id counter but not the page's evaluator, which
 * is set, cleared and used on the main thread.
 */
#include "platform/event_hub.hpp"

#include <algorithm>

#include "common/json.hpp"

namespace brivanta::platform {

EventHub::EventHub(MainContext& main, CommandQueue& disk_queue) : m_main(main), m_disk_queue(disk_queue) {}

Status EventHub::emit(std::string_view event, std::string payload_json) {
    std::vector<std::string> page_calls;
    std::vector<App::Listener> back_end;
    {
        std::lock_guard lock(m_mutex);
        for (const PageListener& listener : m_page_listeners) {
            if (listener.event != event) continue;
            // The payload goes in unquoted, so it must already be valid JSON. Handler 7, id 3,
            // event "saved" and payload null give the arguments
            // 7,{"event":"saved","id":3,"payload":null}.
            std::string call = "window.__brivanta__&&window.__brivanta__.__callback(";
            call += std::to_string(listener.handler);
            call += ",{\"event\":";
            json::append_string(call, event);
            call += ",\"id\":" + std::to_string(listener.id) + ",\"payload\":";
            call += payload_json;
            call += "})";
            page_calls.push_back(std::move(call));
        }
        for (const BackEndListener& listener : m_back_end_listeners)
            if (listener.event == event) back_end.push_back(listener.listener);
    }
    if (!page_calls.empty())
        m_main.post([page = m_page, calls = std::move(page_calls)] {
            // Checked when the job runs, because the page may have been detached since the event
            // was emitted.
            if (!page->evaluate) return;
            for (const std::string& call : calls) page->evaluate(call);
        });
    // Back-end listeners run on the disk queue, so that their work never
    // overlaps a command body and never holds the window.
    auto payload = std::make_shared<const std::string>(std::move(payload_json));
    for (App::Listener& listener : back_end)
        m_disk_queue.post([listener = std::move(listener), payload] { listener(*payload); });
    // Success means the event was handed over, not that a listener has run.
    return {};
}

void EventHub::listen(std::string_view event, App::Listener listener) {
    std::lock_guard lock(m_mutex);
    m_back_end_listeners.push_back({std::string(event), std::move(listener)});
}

std::int64_t EventHub::listen_page(std::string_view event, std::int64_t handler) {
    std::lock_guard lock(m_mutex);
    // Forgetting the page's listeners does not reset the counter, so an old document's id cannot
    // remove a new document's listener.
    std::int64_t id = m_next_event_id++;
    m_page_listeners.push_back({std::string(event), id, handler});
    return id;
}

void EventHub::unlisten_page(std::string_view event, std::int64_t event_id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_page_listeners,
                  [&](const PageListener& listener) { return listener.event == event && listener.id == event_id; });
}

void EventHub::forget_page_listeners() {
    std::lock_guard lock(m_mutex);
    m_page_listeners.clear();
}

void EventHub::attach_page(Evaluate evaluate) { m_page->evaluate = std::move(evaluate); }

void EventHub::detach_page() { m_page->evaluate = nullptr; }

}  // namespace brivanta::platform
