#ifndef VLX_THREADS_DONE_FLAG_H
#define VLX_THREADS_DONE_FLAG_H

#include <condition_variable>
#include <mutex>

// One job's completion: the worker sets it after its last write to the
// job's results, the owner waits for it before its first read. The mutex
// orders the two, so the results need no synchronisation of their own.
class CDoneFlag {
public:
    // The notification goes out under the lock: once the owner's Wait
    // returns, the worker no longer touches the flag, which the owner may
    // then destroy.
    void Set() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
    }

    // Makes the flag ready for the next job; only while no worker holds it.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

#endif
