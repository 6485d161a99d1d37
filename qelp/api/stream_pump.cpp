/*
 * Runs a pull-and-push driver on a worker thread and trades bytes with the caller's thread under
 * one mutex and one condition variable. start launches the worker; its reads drain the input that
 * pump last offered, and its writes publish a piece of output and block until pump has copied all
 * of it. Messages are queued by the worker and passed on by pump. When the driver returns, pump
 * joins the thread, after which start may be called again. The destructor makes blocked reads and
 * writes fail, then joins.
 */
#include "api/stream_pump.h"

#include <climits>
#include <cstring>
#include <system_error>

// The caller's message function is saved apart from the options because run replaces it in its own
// copy. The context may be null when memory is short, so usable() must be checked before start()
// or message().
stream_pump::stream_pump(const qelp_options& options, bool compressing)
    : options_(options),
      compressing_(compressing),
      caller_message_(options.message),
      caller_message_user_(options.message_user),
      context_(qelp_context_new()) {}

// The worker must be joined before the context goes, because the driver uses it until it returns.
stream_pump::~stream_pump() {
    stop();
    qelp_context_free(context_);
}

// Must not be called while a run is going: assigning to a std::thread that is still joinable ends
// the process. The new thread may begin at once, but its first read or write waits for the lock
// held here. On failure running_ stays false and pump does nothing.
bool stream_pump::start() {
    std::lock_guard<std::mutex> hold(lock_);
    driver_done_ = false;
    waiting_input_ = false;
    finishing_ = false;
    in_next_ = nullptr;
    in_left_ = 0;
    out_left_ = 0;
    code_ = QELP_OK;
    try {
        worker_ = std::thread(run, this);
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    started_once_ = true;
    return true;
}

void stream_pump::run(stream_pump* self) {
    qelp_options options = self->options_;
    // Redirected only when the caller wants messages; otherwise the queue stays empty and
    // deliver_messages never calls a null function.
    if (self->caller_message_ != nullptr) {
        options.message = collect_message;
        options.message_user = self;
    }
    int code = run_driver(self->context_, options, self->compressing_, read_piece, self, write_piece, self);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->code_ = code;
    self->driver_done_ = true;
    self->changed_.notify_all();
}

// Returns a positive count, 0 at the end of input, or -1 when the pump is being destroyed.
long stream_pump::read_piece(void* user, uint8_t* data, size_t size) {
    stream_pump* self = static_cast<stream_pump*>(user);
    std::unique_lock<std::mutex> hold(self->lock_);
    for (;;) {
        if (self->stopping_) {
            return -1;
        }
        if (self->in_left_ != 0) {
            // Short reads are normal: asked for 65536 bytes with 100 offered, it delivers 100. The
            // second limit matters where long is narrower than size_t.
            size_t take = size < self->in_left_ ? size : self->in_left_;
            take = take < static_cast<size_t>(LONG_MAX) ? take : static_cast<size_t>(LONG_MAX);
            std::memcpy(data, self->in_next_, take);
            self->in_next_ += take;
            self->in_left_ -= take;
            return static_cast<long>(take);
        }
        // Tested only once the offered bytes are used up, so the last input is delivered before
        // the end is reported.
        if (self->finishing_) {
            return 0;
        }
        self->waiting_input_ = true;
        self->changed_.notify_all();
        self->changed_.wait(hold);
        self->waiting_input_ = false;
    }
}

bool stream_pump::write_piece(void* user, const uint8_t* data, size_t size) {
    stream_pump* self = static_cast<stream_pump*>(user);
    std::unique_lock<std::mutex> hold(self->lock_);
    // Only the pointer is published, not a copy, so this call must not return before the bytes are
    // taken: afterwards the driver may reuse its buffer. An empty piece returns at once.
    self->out_next_ = data;
    self->out_left_ = size;
    self->changed_.notify_all();
    self->changed_.wait(hold, [self] { return self->out_left_ == 0 || self->stopping_; });
    if (self->stopping_) {
        self->out_left_ = 0;
        return false;
    }
    return true;
}

void stream_pump::collect_message(void* user, const char* text) {
    stream_pump* self = static_cast<stream_pump*>(user);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->messages_.emplace_back(text);
}

void stream_pump::deliver_messages(std::unique_lock<std::mutex>& hold) {
    while (!messages_.empty()) {
        std::vector<std::string> pieces;
        // The queue is swapped out and the lock released because the caller's function may be
        // slow, and collect_message needs the lock meanwhile. Pieces queued during that time are
        // picked up by the next round.
        pieces.swap(messages_);
        hold.unlock();
        for (const std::string& piece : pieces) {
            caller_message_(caller_message_user_, piece.c_str());
        }
        hold.lock();
    }
}

void stream_pump::pump(const uint8_t* data, size_t size, uint8_t* room, size_t room_size, bool finish,
                       size_t* taken, size_t* given) {
    *taken = 0;
    *given = 0;
    if (!running_) {
        return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    // A run told that its input ends takes the rest of that input from
    // calls that go on finishing; a call that does not finish offers input
    // of the run after it, which this run must not take.
    const bool offered = !finishing_ || finish;
    if (offered) {
        in_next_ = data;
        in_left_ = size;
        finishing_ = finish;
    }
    changed_.notify_all();
    for (;;) {
        if (out_left_ != 0 && *given < room_size) {
            // With 100 bytes of room, 60 already given and 70 waiting, 40 are copied and 30 stay
            // for the next call, with out_next_ moved on to them.
            size_t n = room_size - *given < out_left_ ? room_size - *given : out_left_;
            std::memcpy(room + *given, out_next_, n);
            out_next_ += n;
            out_left_ -= n;
            *given += n;
            if (out_left_ == 0) {
                changed_.notify_all();
            }
        }
        deliver_messages(hold);
        if (driver_done_ && out_left_ == 0) {
            break;
        }
        if (out_left_ != 0 && *given == room_size) {
            break;
        }
        // The flag alone is not enough: it stays set until the driver wakes, so just after new
        // bytes or the finish are offered it still shows the earlier wait.
        if (waiting_input_ && in_left_ == 0 && !finishing_) {
            break;
        }
        changed_.wait(hold);
    }
    if (offered) {
        *taken = size - in_left_;
        // The caller's buffer is its own again after the return, so no pointer to it is kept.
        in_next_ = nullptr;
        in_left_ = 0;
    }
    if (driver_done_) {
        hold.unlock();
        worker_.join();
        running_ = false;
    }
}

void stream_pump::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that a read or write cannot miss it between its test and its wait.
        // A driver busy computing notices only at its next read or write, and the join lasts until
        // then.
        stopping_ = true;
        changed_.notify_all();
    }
    if (running_) {
        worker_.join();
        running_ = false;
    }
}
