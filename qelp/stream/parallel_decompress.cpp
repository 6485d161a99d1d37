#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "stream/block_pipeline.h"
#include "stream/block_scan.h"
#include "stream/held_output.h"
#include "stream/input_window.h"
#include "stream/parallel_decompress_job.h"
#include "stream/parallel_drivers.h"
#include "stream/positioned_input.h"
#include "stream/stream_format.h"

// A block is decoded ahead on a worker from its start to the next
// boundary, over a copy of those bytes: listed blocks where the input is a
// file whose blocks could be listed from its end, guessed ones otherwise.
// The decoder's result depends on nothing but the bytes it reads, so once
// the loop below reaches that start in order, the worker's result is the
// one the loop would get itself, provided the worker never asked for a
// byte beyond its stretch (or the stretch ends where the input does).
// Otherwise the job is dropped and the loop decodes the block itself. Small
// blocks are decoded the same way on the loop's own thread when it reaches
// them.

namespace {

// Bytes kept before the window's cursor: the byte_io's buffer may still
// hold them unread.
constexpr size_t window_keep = io_buffer_size + 64;
constexpr size_t read_ahead_step = size_t(1) << 20;

// The blocks that guesses not yet proven announce may together come to
// this much, plus guess_output_per_input bytes per byte of input they span:
// a stretch of a few bytes that announces megabytes of output is not
// decoded ahead at all, so a hostile stream of such guesses costs about
// what one thread's run does, while a real block goes ahead unless it is
// more than 32 times as large as its compressed bytes and a megabyte more
// (the most repetitive data alone). The block at the loop's own position
// is no guess and always goes ahead.
constexpr uint64_t guess_output_allowance = uint64_t(1) << 20;
constexpr uint64_t guess_output_per_input = 32;

struct parallel_decoder {
    stream_session& session;
    worker_pool** pool;  // null once the run has fallen back to this thread alone
    // The run's settings as they were at its start, for the workers: the
    // session's own change with every block decoded here.
    qelp_settings settings;
    input_window window;
    block_scanner scanner;
    std::deque<decode_job*> jobs;  // ascending by start
    // Jobs done with, their buffers kept: the same few block-sized areas
    // serve the whole run, rather than one allocation per block that the
    // allocator may not give back.
    std::vector<decode_job*> spare;
    size_t most_jobs;
    size_t most_ahead;
    // Boundaries known ahead of the loop beyond which the scanner waits:
    // a stream of tiny blocks that need no worker is not listed megabytes
    // ahead.
    size_t most_found;
    // The session that decodes the small blocks on this thread, made at
    // the first of them.
    stream_session* own;
    // For an input whose blocks could be listed before the run: the
    // blocks, in order, and the first not yet offered a job. No guesses
    // are made then.
    std::vector<listed_block> listed;
    size_t listed_next;
    bool listing;
    // Every boundary before this offset has had its chance of a job: the
    // look-ahead goes on from here instead of from the first it knows.
    uint64_t offered_up_to;
    // What the jobs in `jobs` announce and span, for the bound on guesses.
    uint64_t output_in_flight;
    uint64_t input_in_flight;
    // Some memory of the parallel run could not be had: the run goes on
    // on this thread alone from the next block on.
    bool short_of_memory;
};

// Takes the job out of the bound's count and keeps it for reuse.
void free_job(parallel_decoder& decoder, decode_job* job) {
    pool_wait(*decoder.pool, &job->job);
    decoder.output_in_flight -= job->announced;
    decoder.input_in_flight -= job->stretch_size;
    if (decoder.spare.size() > decoder.most_jobs) {
        destroy_job(job);
        return;
    }
    try {
        decoder.spare.push_back(job);
    } catch (const std::bad_alloc&) {
        destroy_job(job);
    }
}

decode_job* new_job(parallel_decoder& decoder) {
    if (!decoder.spare.empty()) {
        decode_job* job = decoder.spare.back();
        decoder.spare.pop_back();
        return job;
    }
    decode_job* job = new (std::nothrow) decode_job;
    if (job != nullptr) {
        job->stretch = nullptr;
        job->stretch_capacity = 0;
        job->block = nullptr;
        job->block_capacity = 0;
        held_bytes_init(job->bytes);
    }
    return job;
}

uint32_t announced_size(const uint8_t* header) {
    return (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 8) | header[4];
}

// Whether a job for `from` to `to` stays within the bound on guesses.
bool within_guess_bound(const parallel_decoder& decoder, uint64_t here, const boundary& from,
                        const boundary& to) {
    if (from.offset == here) {
        return true;
    }
    const input_window& window = decoder.window;
    uint64_t output = decoder.output_in_flight + announced_size(window.data + (from.offset - window.start));
    uint64_t input = decoder.input_in_flight + (to.offset - from.offset);
    return output <= guess_output_allowance + guess_output_per_input * input;
}

// A compressed block that announces less than this is decoded on the loop's
// own thread when its turn comes, through a session of the loop's own:
// handing a block to a worker and back costs a few microseconds of waking
// threads, which a block this small does not repay, and a stream of many
// tiny blocks would otherwise take ten times as long as on one thread.
constexpr uint32_t decode_here_below = uint32_t(16) << 10;

// A job record ready for the block at `start`, not yet counted in flight.
decode_job* ready_job(parallel_decoder& decoder, uint64_t start) {
    decode_job* job = new_job(decoder);
    if (job == nullptr) {
        return nullptr;
    }
    job->settings = &decoder.settings;
    job->start = start;
    job->ends_input = false;
    job->input = nullptr;
    job->input_size = 0;
    job->stretch_size = 0;
    job->bytes.size = 0;
    job->bytes.short_of_memory = false;
    held_pieces_clear(job->pieces);
    job->walk_size = 0;
    job->status = qelp_status::ok;
    job->walk_status = qelp_status::ok;
    job->deferred = false;
    job->one_write = false;
    job->usable = false;
    job->short_of_memory = false;
    job->announced = 0;
    job->consumed = 0;
    job->lost_total = 0;
    job->job = worker_job{decode_job_run, job, false};
    return job;
}

enum class submitted { yes, no_job, over_bound, no_memory };

// A job for the compressed block at `from`, over a copy of the window's
// bytes up to `to`.
submitted submit_stretch(parallel_decoder& decoder, uint64_t from, uint64_t to, bool ends_input) {
    const input_window& window = decoder.window;
    const uint8_t* at = window.data + (from - window.start);
    decode_job* job = ready_job(decoder, from);
    if (job == nullptr) {
        return submitted::no_memory;
    }
    size_t size = static_cast<size_t>(to - from);
    if (job->stretch_capacity < size) {
        std::free(job->stretch);
        job->stretch_capacity = 0;
        job->stretch = static_cast<uint8_t*>(std::malloc(size));
        if (job->stretch == nullptr) {
            destroy_job(job);
            return submitted::no_memory;
        }
        job->stretch_capacity = size;
    }
    std::memcpy(job->stretch, at, size);
    job->stretch_size = size;
    job->input = job->stretch;
    job->input_size = size;
    job->ends_input = ends_input;
    job->announced = announced_size(at);
    try {
        decoder.jobs.push_back(job);
    } catch (const std::bad_alloc&) {
        destroy_job(job);
        return submitted::no_memory;
    }
    decoder.output_in_flight += job->announced;
    decoder.input_in_flight += job->stretch_size;
    pool_submit(*decoder.pool, &job->job);
    return submitted::yes;
}

// A job for the compressed block at found[i], whose stretch ends at the
// next boundary, unless its bytes are no longer at hand, it is small
// enough to be decoded here, it would pass the bound on guesses, or memory
// for it cannot be had.
submitted submit_job(parallel_decoder& decoder, size_t i, uint64_t here) {
    const boundary& from = decoder.scanner.found[i];
    const boundary& to = decoder.scanner.found[i + 1];
    const input_window& window = decoder.window;
    if (from.offset < window.start || to.offset > window_end(window)) {
        return submitted::no_job;
    }
    const uint8_t* at = window.data + (from.offset - window.start);
    if (announced_size(at) < decode_here_below) {
        return submitted::no_job;
    }
    if (!within_guess_bound(decoder, here, from, to)) {
        return submitted::over_bound;
    }
    return submit_stretch(decoder, from.offset, to.offset, to.kind == boundary_kind::end);
}

// Offers a job to every boundary from offered_up_to on, in order, while
// jobs may be added; false when one has to wait (the bound, or too many
// jobs) and the look-ahead should go no further for now.
bool offer_jobs(parallel_decoder& decoder, uint64_t here) {
    std::deque<boundary>& found = decoder.scanner.found;
    if (found.size() < 2 || found[found.size() - 2].offset < decoder.offered_up_to) {
        return decoder.jobs.size() < decoder.most_jobs;  // each has had its chance
    }
    auto at = std::lower_bound(found.begin(), found.end(), decoder.offered_up_to,
                               [](const boundary& b, uint64_t offset) { return b.offset < offset; });
    for (size_t i = static_cast<size_t>(at - found.begin()); i + 1 < found.size(); ++i) {
        if (decoder.jobs.size() >= decoder.most_jobs) {
            return false;
        }
        boundary& from = found[i];
        if (!from.taken) {
            submitted result = submit_job(decoder, i, here);
            if (result == submitted::over_bound) {
                return false;
            }
            if (result == submitted::no_memory) {
                decoder.short_of_memory = true;
                return false;
            }
            from.taken = true;
        }
        decoder.offered_up_to = from.offset + 1;
    }
    return decoder.jobs.size() < decoder.most_jobs;
}

// Drops what lies behind `here` (the loop's position, at the start of a
// block or stream header), then reads ahead and hands out jobs until every
// worker has one and one more waits, the bound on guesses holds them back,
// or the window is as far ahead as it may go.
void look_ahead(parallel_decoder& decoder, uint64_t here) {
    while (!decoder.jobs.empty() && decoder.jobs.front()->start < here) {
        free_job(decoder, decoder.jobs.front());
        decoder.jobs.pop_front();
    }
    block_scanner& scanner = decoder.scanner;
    scanner_forget_before(scanner, here);
    if (decoder.offered_up_to < here) {
        decoder.offered_up_to = here;
    }
    // Once the scanner has stopped at most_found, it goes on only when half
    // of those are behind the loop, so that it runs in stretches of many
    // boundaries rather than once a block.
    size_t resume_below = decoder.most_found / 2;
    for (;;) {
        if (!offer_jobs(decoder, here) || scanner.finished || scanner.found.size() >= resume_below) {
            return;
        }
        resume_below = decoder.most_found;
        // What the window holds is examined before any more is read.
        size_t known = scanner.found.size();
        if (!scanner_advance(scanner, decoder.window, decoder.most_found)) {
            decoder.short_of_memory = true;
            return;
        }
        if (scanner.found.size() != known || scanner.finished) {
            continue;
        }
        input_window& window = decoder.window;
        if (window_end(window) - here >= decoder.most_ahead || window.ended || window.short_of_memory) {
            if (window.short_of_memory) {
                decoder.short_of_memory = true;
            }
            return;
        }
        size_t wanted = static_cast<size_t>(window_end(window) - window.cursor) + read_ahead_step;
        window_fill(window, wanted, window_keep);
    }
}

// look_ahead for a listed input: jobs for the listed compressed blocks in
// order, reading ahead as far as the next block's end, within the same
// limits as the guesses' look-ahead. The block at the loop's own position
// is always read whole.
void look_ahead_listed(parallel_decoder& decoder, uint64_t here) {
    while (!decoder.jobs.empty() && decoder.jobs.front()->start < here) {
        free_job(decoder, decoder.jobs.front());
        decoder.jobs.pop_front();
    }
    const std::vector<listed_block>& listed = decoder.listed;
    while (decoder.listed_next < listed.size() && listed[decoder.listed_next].offset < here) {
        ++decoder.listed_next;
    }
    input_window& window = decoder.window;
    for (;;) {
        while (decoder.listed_next < listed.size() && decoder.jobs.size() < decoder.most_jobs) {
            const listed_block& block = listed[decoder.listed_next];
            const uint64_t end = block.offset + block.compressed_size;
            if (end > window_end(window)) {
                break;
            }
            if (block.offset >= window.start && block.decompressed_size >= decode_here_below &&
                window.data[block.offset - window.start + block_header_size] == block_type_compressed) {
                if (submit_stretch(decoder, block.offset, end, false) == submitted::no_memory) {
                    decoder.short_of_memory = true;
                    return;
                }
            }
            ++decoder.listed_next;
        }
        if (decoder.listed_next == listed.size() || decoder.jobs.size() >= decoder.most_jobs) {
            return;
        }
        const listed_block& next = listed[decoder.listed_next];
        if ((next.offset != here && window_end(window) - here >= decoder.most_ahead) || window.ended ||
            window.short_of_memory) {
            if (window.short_of_memory) {
                decoder.short_of_memory = true;
            }
            return;
        }
        size_t wanted = static_cast<size_t>(window_end(window) - window.cursor) + read_ahead_step;
        size_t to_end = static_cast<size_t>(next.offset + next.compressed_size - window.cursor);
        window_fill(window, wanted > to_end ? wanted : to_end, window_keep);
    }
}

// The job that starts at `start`, if there is one; the ones before it are
// dropped.
decode_job* job_at(parallel_decoder& decoder, uint64_t start) {
    while (!decoder.jobs.empty() && decoder.jobs.front()->start < start) {
        free_job(decoder, decoder.jobs.front());
        decoder.jobs.pop_front();
    }
    if (decoder.jobs.empty() || decoder.jobs.front()->start != start) {
        return nullptr;
    }
    decode_job* job = decoder.jobs.front();
    decoder.jobs.pop_front();
    pool_wait(*decoder.pool, &job->job);
    return job;
}

// Decodes the small compressed block at `start` (the loop's position) as a
// worker would, through the decoder's own session, straight from the
// window: the job's result is then handed on like a worker's. Null when
// memory for it cannot be had.
decode_job* decode_here(parallel_decoder& decoder, uint64_t start, uint32_t n) {
    if (decoder.own == nullptr) {
        decoder.own = new (std::nothrow) stream_session;
        if (decoder.own == nullptr) {
            return nullptr;
        }
        session_init(*decoder.own, decoder.settings);
    }
    input_window& window = decoder.window;
    // A sound block is shorter than this; a damaged one that reads further
    // counts as unproven, as a worker's would.
    const uint64_t room = uint64_t(n) + 4096;
    if (window_end(window) - start < room) {
        window_fill(window, static_cast<size_t>(start + room - window.cursor), window_keep);
        if (window.short_of_memory) {
            decoder.short_of_memory = true;
        }
    }
    if (start < window.start) {
        return nullptr;
    }
    decode_job* job = ready_job(decoder, start);
    if (job == nullptr) {
        return nullptr;
    }
    // Only as much as the block may take: the job's reads copy it.
    const uint64_t held = window_end(window) - start;
    job->input = window.data + (start - window.start);
    job->input_size = static_cast<size_t>(held < room ? held : room);
    job->ends_input = held <= room && window.ended && !window.failed;
    decode_job_run(*decoder.own, nullptr, &job->job);
    return job;
}

// The rest of the run goes on this thread, as a run on one thread does:
// the workers end and give their memory back with every job's, and the
// window hands on what it has read and then the input itself. What a
// block needs is then what one thread needs, so memory that cannot be had
// fails only where one thread fails too.
void fall_back_to_one_thread(parallel_decoder& decoder) {
    if (decoder.pool == nullptr) {
        return;
    }
    while (!decoder.jobs.empty()) {
        free_job(decoder, decoder.jobs.front());
        decoder.jobs.pop_front();
    }
    for (decode_job* job : decoder.spare) {
        destroy_job(job);
    }
    std::vector<decode_job*>().swap(decoder.spare);
    if (decoder.own != nullptr) {
        session_release(*decoder.own);
        delete decoder.own;
        decoder.own = nullptr;
    }
    pool_stop(*decoder.pool);
    *decoder.pool = nullptr;
    decoder.pool = nullptr;
    scanner_stop(decoder.scanner);
    std::vector<listed_block>().swap(decoder.listed);
    decoder.listing = false;
    window_stop_reading_ahead(decoder.window);
    decoder.session.two_walks = true;
}

// The session's block buffer for a block decoded here; memory that cannot
// be had while workers hold theirs is tried once more on this thread alone.
uint8_t* own_block_buffer(parallel_decoder& decoder, uint32_t n) {
    uint8_t* buffer = session_block_buffer(decoder.session, n);
    if (buffer == nullptr && decoder.pool != nullptr) {
        fall_back_to_one_thread(decoder);
        buffer = session_block_buffer(decoder.session, n);
    }
    return buffer;
}

// The loop of decompress_blocks, asking for a worker's result at every
// compressed block. A block that no worker's result stands for is decoded
// here, after the run has fallen back to this thread: then every stage of
// it, and of every block after it, meets memory as it would on one thread.
qelp_status decode_in_order(parallel_decoder& decoder) {
    stream_session& session = decoder.session;
    byte_io& io = session.io;
    input_window& window = decoder.window;
    qelp_status status = check_stream_header(io, &session.detail);
    for (;;) {
        if (status != qelp_status::ok) {
            return status;
        }
        if (decoder.pool != nullptr) {
            uint64_t here = window.cursor - io_input_held(io);
            if (decoder.listing) {
                look_ahead_listed(decoder, here);
            } else {
                look_ahead(decoder, here);
            }
        }
        uint32_t n = 0;
        bool found = false;
        status = read_block_header(io, &n, &found, &session.detail);
        if (status != qelp_status::ok || !found) {
            return status;
        }
        // The buffer is had only for a block decoded here: most blocks
        // come from a worker.
        int type = io_get_byte(io);
        if (type == block_type_stored) {
            uint8_t* buffer = own_block_buffer(decoder, n);
            if (buffer == nullptr) {
                return qelp_status::no_memory;
            }
            status = pipeline_finish_output(session);
            if (status != qelp_status::ok) {
                return status;
            }
            session_report_piece(session, "Reading %d bytes ...", n);
            status = copy_stored_block(io, block_header_size + 1, n, buffer);
        } else if (type == block_type_compressed) {
            decode_job* job = nullptr;
            if (decoder.pool != nullptr) {
                uint64_t start = window.cursor - io_input_held(io) - (block_header_size + 1);
                job = job_at(decoder, start);
                if (job == nullptr && n < decode_here_below) {
                    job = decode_here(decoder, start, n);
                }
            }
            if (job != nullptr && job->usable) {
                status = replay_block(session, *job);
                if (status == qelp_status::ok) {
                    io_skip(io, job->consumed - (block_header_size + 1));
                }
                free_job(decoder, job);
            } else {
                if (job != nullptr) {
                    free_job(decoder, job);
                }
                fall_back_to_one_thread(decoder);
                uint8_t* buffer = session_block_buffer(session, n);
                if (buffer == nullptr) {
                    return qelp_status::no_memory;
                }
                status = decompress_block(session, n, buffer);
            }
        } else {
            return qelp_status::not_a_stream;
        }
        if (status == qelp_status::ok && io.failure != qelp_status::ok) {
            return io.failure;
        }
        if (status == qelp_status::ok) {
            session_report_piece(session, " done\n", n);
        }
        if (decoder.short_of_memory) {
            fall_back_to_one_thread(decoder);
        }
    }
}

}  // namespace

qelp_status decompress_blocks_parallel(stream_session& session, worker_pool** pool) {
    byte_io& io = session.io;
    io_read_function read = io.read;
    void* read_user = io.read_user;
    parallel_decoder decoder{session, pool, session.settings, {}, {}, {}, {}, 0, 0, 0, nullptr, {}, 0, false, 0, 0, 0,
                             false};
    window_open(decoder.window, read, read_user);
    scanner_init(decoder.scanner, 0);
    // One block more than there are workers keeps them all busy; from eight
    // workers on, half a block more per worker, so that a worker whose walk
    // is pending often finds a next block to decode under it, within the
    // memory a thread may take.
    const size_t workers = pool_size(*pool);
    decoder.most_jobs = workers + 1 + (workers >= 8 ? workers / 2 : 0);
    decoder.most_ahead = (decoder.most_jobs + 2) * (size_t(2) << 20);
    decoder.most_found = 4 * decoder.most_jobs + 64;
    // A regular file's blocks are listed from its end: then only real
    // blocks are decoded ahead. A stream whose blocks do not chain back to
    // its start (damaged, cut, or with bytes after it) is guessed, as a
    // pipe's is.
    if (session.positioned != nullptr && list_input_blocks(*session.positioned, decoder.listed)) {
        decoder.listing = true;
        scanner_stop(decoder.scanner);
    }
    io.read = window_read;
    io.read_user = &decoder.window;
    qelp_status status = decode_in_order(decoder);
    if (decoder.pool != nullptr) {
        while (!decoder.jobs.empty()) {
            free_job(decoder, decoder.jobs.front());
            decoder.jobs.pop_front();
        }
    }
    for (decode_job* job : decoder.spare) {
        destroy_job(job);
    }
    if (decoder.own != nullptr) {
        session_release(*decoder.own);
        delete decoder.own;
    }
    session.two_walks = false;
    io.read = read;
    io.read_user = read_user;
    window_release(decoder.window);
    return status;
}
