#ifndef QELP_API_STREAM_PUMP_H
#define QELP_API_STREAM_PUMP_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_context.h"

// Caller-driven streaming over the whole-stream drivers. The drivers pull
// their input and push their output through functions; a pump runs one
// driver on a thread of its own and turns those two functions into hand-
// overs with the caller's buffers: the driver's read takes from the bytes
// the caller offers, its write puts into the room the caller gives, and
// each waits while there is nothing to take or no room. The caller's call
// returns once the driver waits on it (for input it has not got, or for
// room), or has ended. So the bytes, the messages and the status are those
// of the driver itself, at every thread count, and no input is held
// beyond what the driver itself keeps.
//
// The driver never sees the caller's buffers outside one of its calls.
// Message pieces are collected and handed to the caller's function on the
// caller's thread, in order, during its calls.

class stream_pump {
public:
    stream_pump(const qelp_options& options, bool compressing);
    ~stream_pump();  // ends a driver still running (its reads and writes fail)
    stream_pump(const stream_pump&) = delete;
    stream_pump& operator=(const stream_pump&) = delete;

    bool usable() const { return context_ != nullptr; }

    // Starts a driver run; false when no thread can be had.
    bool start();
    bool running() const { return running_; }

    // Offers [data, data + size) and room [room, room + room_size) until
    // the driver waits on the caller or ends; `finish` tells it that no
    // input follows these bytes (calls after one that finished without
    // room for all output offer the rest of its input again with `finish`;
    // a call without it only takes output). Returns the bytes taken and
    // given in *taken and *given.
    void pump(const uint8_t* data, size_t size, uint8_t* room, size_t room_size, bool finish, size_t* taken,
              size_t* given);

    bool ended() const { return !running_ && started_once_; }
    bool started_once() const { return started_once_; }
    int code() const { return code_; }                 // of the last run that ended
    size_t held() const { return out_left_; }          // output waiting for room
    const char* message() const { return context_->message; }

private:
    static void run(stream_pump* self);
    static long read_piece(void* user, uint8_t* data, size_t size);
    static bool write_piece(void* user, const uint8_t* data, size_t size);
    static void collect_message(void* user, const char* text);
    void deliver_messages(std::unique_lock<std::mutex>& hold);
    void stop();

    qelp_options options_;
    bool compressing_;
    void (*caller_message_)(void*, const char*);
    void* caller_message_user_;
    qelp_context* context_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::thread worker_;
    bool running_ = false;       // a driver thread was started and not joined
    bool started_once_ = false;
    bool driver_done_ = false;   // the driver returned (set by its thread)
    bool stopping_ = false;      // the pump goes: reads and writes fail
    bool waiting_input_ = false; // the driver waits for bytes
    bool finishing_ = false;     // no input follows what is offered
    const uint8_t* in_next_ = nullptr;
    size_t in_left_ = 0;
    const uint8_t* out_next_ = nullptr;  // the driver's bytes not yet given
    size_t out_left_ = 0;
    std::vector<std::string> messages_;
    int code_ = QELP_OK;
};

#endif
