/*
 * Decodes runs of consecutive frames in parallel into one window of PCM. Each worker has a reader
 * and a vlx_file of its own over the same bytes, so no decoder moves another's position.
 * gstvlx_frames_decode fills the window from the frame that holds a given block and waits for its
 * threads; the caller then checks the results, may silence a damaged frame, and reads through
 * gstvlx_frames_at until the next decode overwrites the window. There is no locking, so calls on
 * one GstVlxFrames must not overlap.
 */
#include "gstvlx_frames.h"

#include <string.h>

#include "gstvlx_reader.h"

/* One file over the bytes, with the frame it decodes in the window. */
typedef struct Worker {
    struct GstVlxFrames* owner;
    GstVlxReader reader;
    /* NULL until the worker's first frame, and again after a failed read; decode_one opens it when
       needed. */
    vlx_file* file;
    /* The result and the output point into the owner's arrays and are set anew for each window. */
    GstVlxFrameResult* result;
    guint8* output;
} Worker;

struct GstVlxFrames {
    GstPad* sinkpad;
    /* The whole file in memory, or NULL to read through the sink pad. It is borrowed:
       gstvlx_frames_free leaves it alone, so it must outlive this object. */
    const guint8* data;
    guint64 size;
    /* Also the most frames a window can hold, as each worker decodes one. */
    guint worker_count;
    Worker* workers;
    vlx_properties properties;
    gint32 frame_count;
    gint32 blocks_per_frame;
    guint8* window;
    /* The window covers window_blocks blocks from this one; a count of 0 means it holds nothing
       usable. */
    gint64 window_first_block;
    gint64 window_blocks;
    guint window_frames;
    GstVlxFrameResult* results;
};

static int32_t open_worker(GstVlxFrames* frames, Worker* worker) {
    if (frames->data != NULL)
        gstvlx_reader_init_memory(&worker->reader, frames->data, frames->size);
    else
        gstvlx_reader_init_pull(&worker->reader, frames->sinkpad);
    int32_t error = VLX_OK;
    worker->file = vlx_open_io(gstvlx_reader_io(), &worker->reader, &error);
    /* A missing file always comes with an error, so callers need to test only the code. */
    if (worker->file == NULL && error == VLX_OK) error = VLX_ERROR_UNDEFINED;
    return error;
}

static void close_worker(Worker* worker) {
    vlx_close(worker->file);
    worker->file = NULL;
}

GstVlxFrames* gstvlx_frames_open(GstPad* sinkpad, const guint8* data, guint64 size,
                                 guint threads, int32_t* error, GstFlowReturn* flow) {
    GstVlxFrames* frames = g_new0(GstVlxFrames, 1);
    frames->sinkpad = sinkpad;
    frames->data = data;
    frames->size = size;
    frames->worker_count = threads < 1 ? 1 : threads;
    frames->workers = g_new0(Worker, frames->worker_count);
    frames->results = g_new0(GstVlxFrameResult, frames->worker_count);
    /* Only the first worker is opened here; the others open the file on their first frame, so a
       short use costs one opening. */
    for (guint i = 0; i < frames->worker_count; ++i) frames->workers[i].owner = frames;
    *flow = GST_FLOW_OK;
    *error = open_worker(frames, &frames->workers[0]);
    if (*error == VLX_OK) *error = vlx_get_properties(frames->workers[0].file, &frames->properties);
    if (*error == VLX_OK) {
        frames->frame_count = vlx_frame_count(frames->workers[0].file);
        frames->blocks_per_frame = vlx_blocks_per_frame(frames->workers[0].file);
        /* gstvlx_frames_decode divides by the blocks per frame, and both it and the block size
           give the size of the window, so neither may be zero or negative. */
        if (frames->frame_count < 0 || frames->blocks_per_frame <= 0 ||
            frames->properties.block_align <= 0 || frames->properties.sample_rate <= 0)
            *error = VLX_ERROR_INVALID_INPUT_FILE;
    }
    /* The flow is copied out first because the reader that holds it is freed with the frames. */
    if (*error != VLX_OK) {
        *flow = frames->workers[0].reader.flow;
        gstvlx_frames_free(frames);
        return NULL;
    }
    /* A window never holds more frames than the file. */
    if ((gint64)frames->worker_count > frames->frame_count && frames->frame_count > 0)
        frames->worker_count = (guint)frames->frame_count;
    /* Room for full frames: 1,000 blocks of 4 bytes with 8 workers take 32,000 bytes. The casts
       keep the product out of 32-bit arithmetic. */
    const gsize frame_bytes = (gsize)frames->blocks_per_frame * (gsize)frames->properties.block_align;
    frames->window = g_malloc(frame_bytes * frames->worker_count);
    return frames;
}

void gstvlx_frames_free(GstVlxFrames* frames) {
    if (frames == NULL) return;
    for (guint i = 0; i < frames->worker_count; ++i) close_worker(&frames->workers[i]);
    g_free(frames->workers);
    g_free(frames->results);
    g_free(frames->window);
    g_free(frames);
}

const vlx_properties* gstvlx_frames_properties(const GstVlxFrames* frames) {
    return &frames->properties;
}

/* The first worker still owns this file and closes it after a failed read, so the pointer should
   not be kept across a decode. */
vlx_file* gstvlx_frames_file(GstVlxFrames* frames) { return frames->workers[0].file; }

/* Runs on several threads at once: it writes only to its own worker, result and stretch of the
   window, and just reads the owner. */
static void decode_one(Worker* worker) {
    GstVlxFrames* frames = worker->owner;
    GstVlxFrameResult* result = worker->result;
    /* Cleared so that a failure from an earlier frame is not reported for this one. */
    worker->reader.flow = GST_FLOW_OK;
    if (worker->file == NULL) {
        result->code = open_worker(frames, worker);
        if (result->code != VLX_OK) {
            result->flow = worker->reader.flow;
            return;
        }
    }
    int32_t decoded = 0;
    result->code = vlx_decode_blocks(worker->file, (int32_t)result->first_block,
                                     (int32_t)result->blocks, worker->output, &decoded);
    result->flow = worker->reader.flow;
    /* Fewer blocks than the frame should have count as a failed read, even if the library reported
       success. */
    if (result->code == VLX_OK && decoded != result->blocks) result->code = VLX_ERROR_IO_READ;
    /* After a failed read the file's decoder may stand anywhere inside a
     * frame; a fresh one is opened for the next frame. */
    if (result->code != VLX_OK && result->code != VLX_ERROR_INVALID_CHECKSUM) close_worker(worker);
}

static gpointer decode_on_thread(gpointer data) {
    decode_one(data);
    return NULL;
}

guint gstvlx_frames_decode(GstVlxFrames* frames, gint64 block, const GstVlxFrameResult** results) {
    *results = frames->results;
    /* Emptied first, so every early return leaves a window that holds nothing. */
    frames->window_frames = 0;
    frames->window_blocks = 0;
    /* With 1,000 blocks a frame, block 2,500 lies in frame 2, so the window starts at block 2,000,
       ahead of the block asked for. */
    const gint32 first_frame = (gint32)(block / frames->blocks_per_frame);
    if (block < 0 || first_frame >= frames->frame_count) return 0;

    guint count = 0;
    guint8* output = frames->window;
    gint64 window_blocks = 0;
    /* Stops at the end of the file: with 4 workers and 5 frames, starting at frame 3 gives a
       window of two. */
    for (; count < frames->worker_count && first_frame + (gint32)count < frames->frame_count; ++count) {
        GstVlxFrameResult* result = &frames->results[count];
        int32_t first = 0;
        int32_t blocks = 0;
        /* A frame longer than the nominal length would run past its share of the window, so the
           window ends before it. */
        if (vlx_frame_blocks(frames->workers[0].file, first_frame + (gint32)count, &first, &blocks) !=
                VLX_OK ||
            blocks <= 0 || blocks > frames->blocks_per_frame)
            break;
        result->frame = first_frame + (gint32)count;
        result->first_block = first;
        result->blocks = blocks;
        result->code = VLX_OK;
        result->flow = GST_FLOW_OK;
        frames->workers[count].result = result;
        frames->workers[count].output = output;
        /* Frames are packed by their real length, which keeps the window contiguous even when one
           is short. */
        output += (gsize)blocks * (gsize)frames->properties.block_align;
        window_blocks += blocks;
    }
    if (count == 0) return 0;

    /* The first frame on this thread, the others on threads of their own:
     * a frame takes long enough that starting a thread costs nothing. */
    GThread** threads = g_new0(GThread*, count);
    for (guint i = 1; i < count; ++i)
        threads[i] = g_thread_new("vlxdec-frame", decode_on_thread, &frames->workers[i]);
    decode_one(&frames->workers[0]);
    /* The results and samples may be read only after every thread has ended. */
    for (guint i = 1; i < count; ++i) g_thread_join(threads[i]);
    g_free(threads);

    /* A bad checksum keeps the window, so the caller can silence that frame. Any other failure
       leaves it empty, though the results are still returned to tell which frame failed and why. */
    for (guint i = 0; i < count; ++i) {
        const int32_t code = frames->results[i].code;
        if (code != VLX_OK && code != VLX_ERROR_INVALID_CHECKSUM) return count;
    }
    frames->window_first_block = frames->results[0].first_block;
    frames->window_blocks = window_blocks;
    frames->window_frames = count;
    return count;
}

/* `index` counts frames within the window. After a failed decode the window has none, so the call
   does nothing. */
void gstvlx_frames_silence(GstVlxFrames* frames, guint index) {
    if (index >= frames->window_frames) return;
    const GstVlxFrameResult* result = &frames->results[index];
    gint64 available = 0;
    guint8* start = (guint8*)gstvlx_frames_at(frames, result->first_block, &available);
    /* 8-bit samples are unsigned: their silence is the middle value. */
    const int value = frames->properties.bits_per_sample == 8 ? 0x80 : 0;
    memset(start, value, (gsize)result->blocks * (gsize)frames->properties.block_align);
}

gboolean gstvlx_frames_holds(const GstVlxFrames* frames, gint64 block) {
    /* The end is exclusive: a window of 1,000 blocks from 2,000 holds 2,999 but not 3,000. */
    return frames->window_frames > 0 && block >= frames->window_first_block &&
           block < frames->window_first_block + frames->window_blocks;
}

const guint8* gstvlx_frames_at(const GstVlxFrames* frames, gint64 block, gint64* available) {
    /* Nothing is checked here, so gstvlx_frames_holds must be true for the block. In a window of
       3,000 blocks from 2,000, block 2,500 is at offset 500 with 2,500 available. */
    const gint64 offset = block - frames->window_first_block;
    *available = frames->window_blocks - offset;
    return frames->window + (gsize)offset * (gsize)frames->properties.block_align;
}
