/*
 * Turns a complete VLX file into raw PCM buffers inside a GStreamer element. The input is either
 * pulled by offset through the sink pad or pushed and gathered in memory until it ends; both ways
 * lead to the same task on the sink pad, which runs decode_loop. Its first turns open the file and
 * add the source pad, and after that a turn pushes one buffer. A seek halts the task, takes the
 * sink pad's stream lock, rewrites the segment and starts the task again. The object lock covers
 * what other threads read, such as the properties, the block total and the segment position.
 * reset_stream brings the element back to the state before opening.
 */
#include "gstvlx_dec.h"

#include <string.h>

#include <vlx.h>

#include "gstvlx_tags.h"
#include "gstvlx_typefind.h"

/* gst_vlx_dec_class_init sets this up, which has to happen before anything logs to it. */
GST_DEBUG_CATEGORY_STATIC(vlx_dec_debug);
#define GST_CAT_DEFAULT vlx_dec_debug

/* About a tenth of a second at CD rate, and 1/64 of a frame. */
#define BLOCKS_PER_BUFFER 4608
/* Bounds the threads property and also the processor count that stands in for 0. */
#define MAX_THREADS 64
/* 64 MiB, or 67108864 bytes. A stream of exactly the limit is still accepted, since the checks
   refuse only what is larger. */
#define DEFAULT_GATHER_LIMIT (64 * 1024 * 1024)

/* GObject reserves property id 0, so the real ids start at 1. */
enum { PROP_0, PROP_THREADS, PROP_CONCEAL_DAMAGE, PROP_GATHER_LIMIT };

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GSTVLX_MEDIA_TYPE));

/* A pad that comes once the file is open, as a demuxer's would: the
 * streaming thread starts as the sink pad is activated, and an element
 * that plugs this one (decodebin) may link an always-present pad only
 * after that, when the first buffer may have found it unlinked already.
 * A pad added from the streaming thread is linked by the handlers of
 * pad-added before anything goes out through it. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { U8, S16LE, S24LE }, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ], "
                    "layout = (string) interleaved"));

/* Also defines gst_vlx_dec_parent_class, through which change_state and finalize chain up. */
G_DEFINE_TYPE(GstVlxDec, gst_vlx_dec, GST_TYPE_ELEMENT)

/* ---- Blocks and times ------------------------------------------------ */

static gint64 total_blocks(const GstVlxDec* dec) {
    /* Needs an open dec->frames. Code that runs outside the task checks opened_blocks() for a
       positive value before it gets here. */
    return gstvlx_frames_properties(dec->frames)->total_blocks;
}

static gint rate_of(const GstVlxDec* dec) { return gstvlx_frames_properties(dec->frames)->sample_rate; }

/* Rounds down to whole nanoseconds: at 44100 Hz block 1 starts at 22675.7 ns and gets the time
   22675. The scaling helper works with a wider intermediate, so the product of block and
   GST_SECOND does not overflow. */
static GstClockTime block_time(const GstVlxDec* dec, gint64 block) {
    return gst_util_uint64_scale_int((guint64)block, GST_SECOND, rate_of(dec));
}

/* The first block that starts at `time` or later: the inverse of
 * block_time(), so that a seek to a buffer's time lands on its block. */
static gint64 time_block(const GstVlxDec* dec, GstClockTime time) {
    /* Rounding up undoes the rounding down of block_time(): at 44100 Hz the time 22675 is 0.99997
       blocks, which becomes block 1 again. Rounding down would land one block early. */
    const guint64 block = gst_util_uint64_scale_int_ceil(time, rate_of(dec), GST_SECOND);
    const gint64 total = total_blocks(dec);
    /* Compared unsigned, so that a very large time ends at the total instead of turning negative
       in the cast. */
    return block > (guint64)total ? total : (gint64)block;
}

/* The blocks of the open file, 0 before it is open: the format of the
 * decoded audio is known from then on. Safe from any thread. */
static gint64 opened_blocks(GstVlxDec* dec) {
    /* open_stream sets the total last and reset_stream clears it first, so a positive value means
       that the frames and the audio format are set up as well. */
    GST_OBJECT_LOCK(dec);
    const gint64 total = dec->total;
    GST_OBJECT_UNLOCK(dec);
    return total;
}

/* ---- Opening the stream ---------------------------------------------- */

static guint thread_count(GstVlxDec* dec) {
    /* Copies the property under the lock and clamps the copy outside it. With the property at 0 on
       a machine of 96 processors the result is 64. */
    GST_OBJECT_LOCK(dec);
    gint threads = dec->threads;
    GST_OBJECT_UNLOCK(dec);
    if (threads == 0) threads = (gint)g_get_num_processors();
    return threads < 1 ? 1 : threads > MAX_THREADS ? MAX_THREADS : (guint)threads;
}

/* Eight-bit samples are unsigned and the wider ones signed little-endian, with 24 bits packed in
   three bytes. Any other width gives UNKNOWN, which open_stream turns into an error. */
static GstAudioFormat format_of(gint bits) {
    switch (bits) {
    case 8: return GST_AUDIO_FORMAT_U8;
    case 16: return GST_AUDIO_FORMAT_S16LE;
    case 24: return GST_AUDIO_FORMAT_S24LE;
    default: return GST_AUDIO_FORMAT_UNKNOWN;
    }
}

/* A stream start has to be the first event on a pad, so add_src_pad calls this before it sets the
   caps. */
static void push_stream_start(GstVlxDec* dec) {
    gchar* stream_id = gst_pad_create_stream_id(dec->srcpad, GST_ELEMENT_CAST(dec), NULL);
    GstEvent* event = gst_event_new_stream_start(stream_id);
    g_free(stream_id);
    guint group = 0;
    GstEvent* upstream = gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_STREAM_START, 0);
    /* Keeps the group of the upstream stream, so that streams meant to play together stay
       together. A new group is taken when upstream sent no stream start or one without a group. */
    if (upstream == NULL || !gst_event_parse_group_id(upstream, &group))
        group = gst_util_group_id_next();
    if (upstream != NULL) gst_event_unref(upstream);
    gst_event_set_group_id(event, group);
    gst_pad_push_event(dec->srcpad, event);
}

/* The tags of an element in front (an ID3v2 tag that id3demux took off),
 * under the file's own. */
static GstTagList* upstream_tags(GstVlxDec* dec) {
    /* The caller owns the returned reference. It is taken under the lock because sink_event may
       replace the stored list at the same time. The sticky tag event on the sink pad is only the
       fallback, and NULL means that neither exists. */
    GstTagList* tags = NULL;
    GST_OBJECT_LOCK(dec);
    if (dec->upstream_tags != NULL) tags = gst_tag_list_ref(dec->upstream_tags);
    GST_OBJECT_UNLOCK(dec);
    if (tags != NULL) return tags;
    GstEvent* event = gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_TAG, 0);
    if (event == NULL) return NULL;
    GstTagList* sticky = NULL;
    gst_event_parse_tag(event, &sticky);
    /* The parsed list belongs to the event, so it needs its own reference before the event is
       released. */
    if (sticky != NULL) tags = gst_tag_list_ref(sticky);
    gst_event_unref(event);
    return tags;
}

/* Runs once per opened file, after add_src_pad, because the tags go out through the new pad. */
static void push_tags(GstVlxDec* dec) {
    GstTagList* tags = gstvlx_tags_from_file(gstvlx_frames_file(dec->frames));
    if (tags == NULL) tags = gst_tag_list_new_empty();
    GstTagList* before = upstream_tags(dec);
    if (before != NULL) {
        /* KEEP lets the values already in the list win: a title in the file stays, and an upstream
           title is used only when the file has none. */
        gst_tag_list_insert(tags, before, GST_TAG_MERGE_KEEP);
        gst_tag_list_unref(before);
    }
    /* REPLACE drops a codec name that came from either source, since upstream may have described
       something else. */
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "VLX lossless audio", NULL);
    /* The event takes over the list, so it is not released here. */
    gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
}

/* Declared ahead because add_src_pad installs them, while they rest on the seeking code further
   down. */
static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event);
static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query);

/* The source pad with its stream start and caps already stored, so that
 * whatever links it from pad-added sees the format. A caps that
 * downstream refuses shows as not-negotiated at the first buffer. */
static void add_src_pad(GstVlxDec* dec) {
    GstPad* pad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(pad, GST_DEBUG_FUNCPTR(src_event));
    gst_pad_set_query_function(pad, GST_DEBUG_FUNCPTR(src_query));
    gst_pad_use_fixed_caps(pad);
    /* Holds a reference besides the one the element takes in gst_element_add_pad. remove_src_pad
       can therefore still look at the pad after the element has let go of it. */
    dec->srcpad = gst_object_ref_sink(pad);
    /* An inactive pad is flushing and refuses events, so activation comes before the stream start
       and the caps. */
    gst_pad_set_active(pad, TRUE);
    push_stream_start(dec);
    GstCaps* caps = gst_audio_info_to_caps(&dec->audio_info);
    gst_pad_set_caps(pad, caps);
    gst_caps_unref(caps);
    gst_element_add_pad(GST_ELEMENT_CAST(dec), pad);
    /* Tells autopluggers that this is the only pad to wait for. */
    gst_element_no_more_pads(GST_ELEMENT_CAST(dec));
}

/* Before the file is open there is no pad to end the stream on. */
static void push_eos(GstVlxDec* dec) {
    if (dec->srcpad != NULL) gst_pad_push_event(dec->srcpad, gst_event_new_eos());
}

/* Runs on the task while dec->frames is NULL. The order matters: the frames give the format, the
   format gives the pad its caps, the pad carries the tags, and the total is published at the end.
   Returns OK only when push_next can go on. */
static GstFlowReturn open_stream(GstVlxDec* dec) {
    int32_t error = VLX_OK;
    GstFlowReturn flow = GST_FLOW_OK;
    /* An empty gathered stream is read as such, not pulled. */
    static const guint8 nothing[1] = {0};
    /* NULL data goes with the sink pad as the source in pull mode. In push mode the data is
       non-NULL even for a stream of zero bytes, which leaves gathered at NULL. */
    const guint8* data = dec->pull_mode ? NULL : dec->gathered ? dec->gathered : nothing;
    dec->frames = gstvlx_frames_open(dec->pull_mode ? dec->sinkpad : NULL, data,
                                     dec->gathered_size, thread_count(dec), &error, &flow);
    if (dec->frames == NULL) {
        /* A pull cut short by a flush or a shutdown says nothing about the file, so no error is
           posted. dec->frames is still NULL, and a later turn opens the file anew. */
        if (flow == GST_FLOW_FLUSHING) return flow;
        GST_ELEMENT_ERROR(dec, STREAM, WRONG_TYPE, ("Not a readable compressed audio file."),
                          ("the library refused it: error %d: %s", error, vlx_error_text(error)));
        return GST_FLOW_ERROR;
    }
    const vlx_properties* properties = gstvlx_frames_properties(dec->frames);
    const GstAudioFormat format = format_of(properties->bits_per_sample);
    /* Refused before the pad is added, so a file without playable audio never shows a source pad. */
    if (format == GST_AUDIO_FORMAT_UNKNOWN || properties->total_blocks <= 0) {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The compressed audio file holds no playable audio."),
                          ("%d bits, %d blocks", properties->bits_per_sample,
                           properties->total_blocks));
        return GST_FLOW_ERROR;
    }
    /* Has to be filled in before add_src_pad makes caps from it, and before the total lets
       convert() read the bytes per block. */
    gst_audio_info_set_format(&dec->audio_info, format, properties->sample_rate,
                              properties->channels, NULL);
    add_src_pad(dec);
    push_tags(dec);
    /* From here on queries and seeks from other threads are answered. Until then they get FALSE,
       even though the pad is already visible. */
    GST_OBJECT_LOCK(dec);
    dec->total = properties->total_blocks;
    GST_OBJECT_UNLOCK(dec);
    /* Posted after the total is set, so that an application asking for the duration in response
       gets it. */
    gst_element_post_message(GST_ELEMENT_CAST(dec),
                             gst_message_new_duration_changed(GST_OBJECT_CAST(dec)));
    return GST_FLOW_OK;
}

/* ---- Decoding and pushing -------------------------------------------- */

/* The outcome of one window: a frame that failed its checksum is either
 * the end of the stream or, when concealed, silence with a warning. */
static GstFlowReturn check_window(GstVlxDec* dec, const GstVlxFrameResult* results, guint count) {
    /* Read once, so that one window is judged by one setting. */
    GST_OBJECT_LOCK(dec);
    const gboolean conceal = dec->conceal_damage;
    GST_OBJECT_UNLOCK(dec);
    const gint32 frames = vlx_frame_count(gstvlx_frames_file(dec->frames));
    for (guint i = 0; i < count; ++i) {
        const GstVlxFrameResult* result = &results[i];
        if (result->code == VLX_OK) continue;
        if (result->code == VLX_ERROR_INVALID_CHECKSUM) {
            if (!conceal) {
                /* The message counts frames from 1, the debug text from 0 and with an inclusive
                   last block. Index 2 with first block 1000 and 500 blocks reads as frame 3,
                   blocks 1000 to 1499. */
                GST_ELEMENT_ERROR(dec, STREAM, DECODE,
                                  ("Frame %d of %d of the compressed audio is damaged (it failed "
                                   "its checksum).",
                                   result->frame + 1, frames),
                                  ("frame index %d, blocks %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT,
                                   result->frame, result->first_block,
                                   result->first_block + result->blocks - 1));
                return GST_FLOW_ERROR;
            }
            GST_ELEMENT_WARNING(dec, STREAM, DECODE,
                                ("Frame %d of %d of the compressed audio is damaged (it failed its "
                                 "checksum); it plays as silence.",
                                 result->frame + 1, frames),
                                ("frame index %d, blocks %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT,
                                 result->frame, result->first_block,
                                 result->first_block + result->blocks - 1));
            /* The index is the place in this window, not the frame number in the file. It has to
               happen before push_next takes data from the window. */
            gstvlx_frames_silence(dec->frames, i);
            continue;
        }
        /* A failed read carries the flow of the pull behind it. Flushing is an interruption, not
           damage, and stays silent. */
        if (result->code == VLX_ERROR_IO_READ && result->flow == GST_FLOW_FLUSHING)
            return GST_FLOW_FLUSHING;
        /* Other pull failures are passed on unchanged without a message here. A read error whose
           flow is OK falls through to the general error below, so it does not go by unreported. */
        if (result->code == VLX_ERROR_IO_READ && result->flow != GST_FLOW_OK) return result->flow;
        GST_ELEMENT_ERROR(dec, STREAM, DECODE,
                          ("Frame %d of %d of the compressed audio could not be decoded.",
                           result->frame + 1, frames),
                          ("error %d: %s", result->code, vlx_error_text(result->code)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

/* Turns the segment's times into the block range that push_next works through, with stop as the
   first block not played. The segment goes out from the task and not from the seeking thread,
   which keeps it in order with the buffers. */
static void push_segment(GstVlxDec* dec) {
    dec->position = time_block(dec, dec->segment.position);
    dec->stop = GST_CLOCK_TIME_IS_VALID(dec->segment.stop) ? time_block(dec, dec->segment.stop)
                                                            : total_blocks(dec);
    GstEvent* event = gst_event_new_segment(&dec->segment);
    /* The number is invalid until the first seek. After one, the segment carries the seek's
       number, so that an application can match the two. */
    if (dec->seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, dec->seqnum);
    gst_pad_push_event(dec->srcpad, event);
    dec->need_segment = FALSE;
}

/* Pushes at most one buffer, decoding a new window only when the current one does not hold the
   position. Several calls may therefore share one decode. */
static GstFlowReturn push_next(GstVlxDec* dec) {
    /* Comes before the end check, so that a seek to the very end still sends a segment ahead of
       the end of stream. */
    if (dec->need_segment) push_segment(dec);
    if (dec->position >= dec->stop) return GST_FLOW_EOS;
    if (!gstvlx_frames_holds(dec->frames, dec->position)) {
        const GstVlxFrameResult* results = NULL;
        const guint count = gstvlx_frames_decode(dec->frames, dec->position, &results);
        const GstFlowReturn checked = check_window(dec, results, count);
        if (checked != GST_FLOW_OK) return checked;
        /* Checked again because a decode can finish without an error and still not cover the
           position. Without this, gstvlx_frames_at would be asked for a block that is not there. */
        if (!gstvlx_frames_holds(dec->frames, dec->position)) {
            GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("The compressed audio file is damaged."),
                              ("no frame holds block %" G_GINT64_FORMAT, dec->position));
            return GST_FLOW_ERROR;
        }
    }
    gint64 available = 0;
    const guint8* data = gstvlx_frames_at(dec->frames, dec->position, &available);
    gint64 blocks = BLOCKS_PER_BUFFER;
    /* The smallest of three limits wins. At position 9000 with stop 10000 and 3000 blocks
       available, 4608 drops to 3000 and then to 1000, so the last buffer ends exactly at the stop. */
    if (blocks > available) blocks = available;
    if (blocks > dec->stop - dec->position) blocks = dec->stop - dec->position;

    /* A block is one sample for each channel: 4608 blocks of 16-bit stereo take 4 bytes each,
       18432 in all. */
    const gsize bytes = (gsize)blocks * (gsize)GST_AUDIO_INFO_BPF(&dec->audio_info);
    /* Copied, so that the buffer can live on downstream while the window is decoded anew. */
    GstBuffer* buffer = gst_buffer_new_memdup(data, bytes);
    const GstClockTime start = block_time(dec, dec->position);
    /* The duration is the difference of two rounded times, so buffers meet without gaps or drift.
       At 44100 Hz the first 4608 blocks last 104489795 ns and the next 104489796 ns, which
       together make the exact end time 208979591. */
    const GstClockTime end = block_time(dec, dec->position + blocks);
    GST_BUFFER_PTS(buffer) = start;
    GST_BUFFER_DURATION(buffer) = end - start;
    /* Offsets count blocks from the start of the file, not bytes. */
    GST_BUFFER_OFFSET(buffer) = (guint64)dec->position;
    GST_BUFFER_OFFSET_END(buffer) = (guint64)(dec->position + blocks);
    /* Marks only the first buffer after a start or a seek. */
    if (dec->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        dec->discont = FALSE;
    }
    dec->position += blocks;
    /* Position queries read this from other threads. The value is the end of the last buffer
       handed out, not what is being heard. */
    GST_OBJECT_LOCK(dec);
    dec->segment.position = end;
    GST_OBJECT_UNLOCK(dec);
    /* The push takes the buffer over. The position has already moved on, so a buffer that
       downstream refuses is not sent twice. */
    return gst_pad_push(dec->srcpad, buffer);
}

/* A segment seek ends with a message and an event instead of an end of stream, so that the
   application can seek again without a flush and loop without a gap. Other playback ends with EOS. */
static void finish_segment(GstVlxDec* dec) {
    if ((dec->segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
        /* Without a stop in the segment, the time of the last block's end is reported. */
        const gint64 stop = GST_CLOCK_TIME_IS_VALID(dec->segment.stop) ? (gint64)dec->segment.stop
                                                                        : (gint64)block_time(dec, dec->stop);
        GstMessage* message =
            gst_message_new_segment_done(GST_OBJECT_CAST(dec), GST_FORMAT_TIME, stop);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
        if (dec->seqnum != GST_SEQNUM_INVALID) {
            gst_message_set_seqnum(message, dec->seqnum);
            gst_event_set_seqnum(event, dec->seqnum);
        }
        gst_element_post_message(GST_ELEMENT_CAST(dec), message);
        gst_pad_push_event(dec->srcpad, event);
        return;
    }
    GstEvent* eos = gst_event_new_eos();
    if (dec->seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, dec->seqnum);
    gst_pad_push_event(dec->srcpad, eos);
}

/* A bin that tries elements out (decodebin) locks the state of each and
 * drops what errors it posts until it has settled on it and unlocks it,
 * which happens just after the element is in PAUSED, when this task runs
 * already. The stream starts once the state is unlocked, so that its
 * errors are seen, or after a while if it stays locked. The task sleeps
 * between the checks without the stream lock. */
#define PLUGGING_WAIT (2 * G_TIME_SPAN_SECOND)

/* TRUE means to try again on the next turn. The wait starts when the lock is first noticed, not
   when the element starts, and a value of 0 in plugging_since means not yet noticed; reset_stream
   restores it. */
static gboolean being_plugged(GstVlxDec* dec) {
    if (!gst_element_is_locked_state(GST_ELEMENT_CAST(dec))) return FALSE;
    const gint64 now = g_get_monotonic_time();
    if (dec->plugging_since == 0) dec->plugging_since = now;
    if (now - dec->plugging_since > PLUGGING_WAIT) return FALSE;
    /* One millisecond between checks keeps the task from spinning. */
    g_usleep(1000);
    return TRUE;
}

/* The task calls this over and over until it is paused. One turn opens the file if needed and
   pushes one buffer. Any flow other than OK pauses the task, and a seek can start it again. */
static void decode_loop(gpointer data) {
    /* The lookup returns a reference, which both later exits release. It is NULL when the pad no
       longer has a parent. */
    GstVlxDec* dec = GST_VLX_DEC(gst_pad_get_parent_element(GST_PAD(data)));
    if (dec == NULL) return;
    if (dec->frames == NULL && being_plugged(dec)) {
        gst_object_unref(dec);
        return;
    }
    GstFlowReturn flow = GST_FLOW_OK;
    if (dec->frames == NULL) flow = open_stream(dec);
    if (flow == GST_FLOW_OK) flow = push_next(dec);
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(flow));
        /* Paused before the end of stream goes out, so the loop does not run another turn after
           it. A flushing flow needs nothing more than this pause. */
        gst_pad_pause_task(GST_PAD(data));
        if (flow == GST_FLOW_EOS) {
            finish_segment(dec);
        } else if (flow == GST_FLOW_NOT_LINKED || flow == GST_FLOW_NOT_NEGOTIATED) {
            /* Nothing has been posted yet for these two flows, because they come back from a push
               or a pull. */
            GST_ELEMENT_FLOW_ERROR(dec, flow);
            push_eos(dec);
        } else if (flow == GST_FLOW_ERROR) {
            /* The message went out where the error was found. */
            push_eos(dec);
        }
    }
    gst_object_unref(dec);
}

/* ---- Seeking ----------------------------------------------------------- */

static gboolean to_time(GstVlxDec* dec, GstFormat format, gint64 value, gint64* time) {
    /* A value of -1 means unset and passes in any format. Otherwise only times and block counts
       are taken: at 44100 Hz the count 44100 becomes one second. Byte seeks are refused. */
    if (value == -1 || format == GST_FORMAT_TIME) {
        *time = value;
        return TRUE;
    }
    if (format != GST_FORMAT_DEFAULT) return FALSE;
    *time = (gint64)block_time(dec, value);
    return TRUE;
}

/* May run on any thread. All refusals come before the first flush or pause, so a seek that returns
   FALSE leaves playback as it was. */
static gboolean handle_seek(GstVlxDec* dec, GstEvent* event) {
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = 0;
    GstSeekType start_type = GST_SEEK_TYPE_NONE;
    GstSeekType stop_type = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    gint64 stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    /* Frames decode forwards only; the data of a gathered stream is kept,
     * but until it is complete there is nothing to seek in. */
    if (rate <= 0.0 || opened_blocks(dec) <= 0) return FALSE;
    if (!to_time(dec, format, start, &start) || !to_time(dec, format, stop, &stop)) return FALSE;
    const GstClockTime duration = block_time(dec, total_blocks(dec));
    /* Only absolute values are limited to the duration; with the other seek types the number is
       not a position in the file. */
    if (start_type == GST_SEEK_TYPE_SET && start > (gint64)duration) start = (gint64)duration;
    if (stop_type == GST_SEEK_TYPE_SET && stop > (gint64)duration) stop = (gint64)duration;

    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    GstPad* pad = dec->sinkpad;
    /* Flushing downstream frees a push that is blocked there, which would otherwise hold the
       stream lock for as long as a paused sink waits. */
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        /* A push takes one reference, hence the extra one for each pad and the release at the end. */
        gst_pad_push_event(dec->srcpad, gst_event_ref(flush_start));
        /* A pull in progress returns at once. */
        if (dec->pull_mode) gst_pad_push_event(dec->sinkpad, gst_event_ref(flush_start));
        gst_event_unref(flush_start);
    } else {
        /* Without a flush, the turn in progress finishes and its buffer still plays. */
        gst_pad_pause_task(pad);
    }
    /* Waits for the running turn to end. From here to the unlock, no turn can see the segment, the
       flags and the sequence number half changed. */
    GST_PAD_STREAM_LOCK(pad);
    if (flush) {
        /* Lifts the flushing state from the same pads that were set flushing above; otherwise the
           restarted task would stop at its first push or pull. TRUE makes the running time start
           from zero again. */
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(dec->srcpad, gst_event_ref(flush_stop));
        if (dec->pull_mode) gst_pad_push_event(dec->sinkpad, gst_event_ref(flush_stop));
        gst_event_unref(flush_stop);
    }
    gboolean update = FALSE;
    GST_OBJECT_LOCK(dec);
    gst_segment_do_seek(&dec->segment, rate, GST_FORMAT_TIME, flags, start_type, (guint64)start,
                        stop_type, (guint64)stop, &update);
    dec->segment.duration = duration;
    GST_OBJECT_UNLOCK(dec);
    /* Only marks the work: push_segment later derives the block range from the new segment and
       sends it with this sequence number. */
    dec->need_segment = TRUE;
    dec->discont = TRUE;
    dec->seqnum = seqnum;
    /* Pairs with the segment-done message that finish_segment posts under the same sequence
       number. */
    if ((flags & GST_SEEK_FLAG_SEGMENT) != 0) {
        GstMessage* message = gst_message_new_segment_start(
            GST_OBJECT_CAST(dec), GST_FORMAT_TIME, (gint64)dec->segment.start);
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(GST_ELEMENT_CAST(dec), message);
    }
    /* Started with the lock held, so the first turn begins only after the unlock below. This also
       wakes a task that had paused at the end of the stream. */
    gst_pad_start_task(pad, decode_loop, pad, NULL);
    GST_PAD_STREAM_UNLOCK(pad);
    return TRUE;
}

/* ---- Source pad --------------------------------------------------------- */

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstVlxDec* dec = GST_VLX_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = handle_seek(dec, event);
        /* handle_seek only reads the event, so it is released here. The default handler takes over
           the events it is given. */
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

/* A position, duration or conversion between time, samples and bytes of
 * the decoded audio. */
static gboolean convert(GstVlxDec* dec, GstFormat from, gint64 value, GstFormat to, gint64* result) {
    /* Neither the rate nor the bytes per block is known before the file is open. */
    if (opened_blocks(dec) <= 0) return FALSE;
    if (from == to || value == -1) {
        *result = value;
        return TRUE;
    }
    /* Through blocks, with the times the buffers carry: a block's time is
     * rounded down, and a time belongs to the first block at or after it. */
    const gint64 bpf = GST_AUDIO_INFO_BPF(&dec->audio_info);
    /* Worked example for 16-bit stereo at 44100 Hz: 22675 ns is block 1, which is byte 4. Ten
       bytes are 2 whole blocks, and the odd 2 bytes are dropped. */
    gint64 blocks = 0;
    switch (from) {
    case GST_FORMAT_DEFAULT: blocks = value; break;
    case GST_FORMAT_BYTES: blocks = value / bpf; break;
    case GST_FORMAT_TIME:
        blocks = (gint64)gst_util_uint64_scale_int_ceil((guint64)value, rate_of(dec), GST_SECOND);
        break;
    default: return FALSE;
    }
    switch (to) {
    case GST_FORMAT_DEFAULT: *result = blocks; return TRUE;
    case GST_FORMAT_BYTES: *result = blocks * bpf; return TRUE;
    case GST_FORMAT_TIME: *result = (gint64)block_time(dec, blocks); return TRUE;
    default: return FALSE;
    }
}

/* Answers from the decoded side and in the format asked for. A query whose format convert() does
   not know gets FALSE, apart from seeking, which is answered with a plain no. */
static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstVlxDec* dec = GST_VLX_DEC(parent);
    GstFormat format = GST_FORMAT_UNDEFINED;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        gst_query_parse_duration(query, &format, NULL);
        gint64 value = 0;
        if (!convert(dec, GST_FORMAT_DEFAULT, opened_blocks(dec), format, &value)) return FALSE;
        gst_query_set_duration(query, format, value);
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        gst_query_parse_position(query, &format, NULL);
        gint64 value = 0;
        /* The lock is released before convert(), which takes it again through opened_blocks(). */
        GST_OBJECT_LOCK(dec);
        const gint64 time = (gint64)dec->segment.position;
        GST_OBJECT_UNLOCK(dec);
        if (!convert(dec, GST_FORMAT_TIME, time, format, &value)) return FALSE;
        gst_query_set_position(query, format, value);
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
        const gint64 total = opened_blocks(dec);
        if (total <= 0) return FALSE;
        gint64 end = 0;
        /* The same formats that to_time() accepts. A question in bytes is answered as not
           seekable, with an end of -1. */
        const gboolean seekable = (format == GST_FORMAT_TIME || format == GST_FORMAT_DEFAULT) &&
                                  convert(dec, GST_FORMAT_DEFAULT, total, format, &end);
        gst_query_set_seeking(query, format, seekable, 0, seekable ? end : -1);
        return TRUE;
    }
    case GST_QUERY_CONVERT: {
        GstFormat to = GST_FORMAT_UNDEFINED;
        gint64 value = 0;
        gint64 result = 0;
        gst_query_parse_convert(query, &format, &value, &to, NULL);
        if (!convert(dec, format, value, to, &result)) return FALSE;
        gst_query_set_convert(query, format, value, to, result);
        return TRUE;
    }
    default: return gst_pad_query_default(pad, parent, query);
    }
}

/* ---- Sink pad: pull mode, or gathering a pushed stream --------------- */

static gboolean sink_activate(GstPad* pad, GstObject* parent) {
    (void)parent;
    /* Pull mode needs an upstream that is seekable as well as able to be pulled, because the file
       is read by offset. If the peer does not answer the query, the pad stays in push mode. */
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

/* Stopping the task waits for its last turn, which is why change_state may free the stream once
   the pads are inactive. */
static gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    GstVlxDec* dec = GST_VLX_DEC(parent);
    switch (mode) {
    case GST_PAD_MODE_PUSH:
        /* The task of a gathered stream runs on this pad too. */
        if (!active) return gst_pad_stop_task(pad);
        /* No task starts here. In push mode start_gathered starts it at the end of the stream. */
        dec->pull_mode = FALSE;
        return TRUE;
    case GST_PAD_MODE_PULL:
        if (!active) return gst_pad_stop_task(pad);
        /* Set before the task starts, because open_stream picks its source by it. */
        dec->pull_mode = TRUE;
        return gst_pad_start_task(pad, decode_loop, pad, NULL);
    default: return FALSE;
    }
}

static guint64 gather_limit(GstVlxDec* dec) {
    GST_OBJECT_LOCK(dec);
    const guint64 limit = dec->gather_limit;
    GST_OBJECT_UNLOCK(dec);
    return limit;
}

static void post_random_access_error(GstVlxDec* dec, guint64 limit) {
    GST_ELEMENT_ERROR(dec, STREAM, FAILED,
                      ("Compressed audio files need random access: the upstream element cannot be "
                       "read by offset, and the stream is larger than the %" G_GUINT64_FORMAT
                       " bytes it may be gathered into (property gather-limit).",
                       limit),
                      ("read the file through an element that works in pull mode, such as "
                       "filesrc"));
}

/* Past the limit the gathered bytes go, and so does whatever follows
 * (upstream may push on, and end the stream, after the error). */
static GstFlowReturn refuse_gathering(GstVlxDec* dec, guint64 limit) {
    /* Frees the memory at once instead of keeping it until the state changes. */
    gst_adapter_clear(dec->adapter);
    /* The flag keeps the error to one message however many buffers follow. A flush or reset_stream
       clears it. */
    if (!dec->gather_refused) post_random_access_error(dec, limit);
    dec->gather_refused = TRUE;
    return GST_FLOW_ERROR;
}

/* Only stores data; nothing is decoded until the end of the stream. The buffer belongs to this
   function, so the paths that refuse it release it, and otherwise the adapter takes it. */
static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstVlxDec* dec = GST_VLX_DEC(parent);
    const guint64 limit = gather_limit(dec);
    if (dec->gather_refused) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    /* Asked only while nothing is gathered yet. A stream known to be too long is refused before
       any memory is spent on it, and an unknown size leaves the decision to the check after the
       push. */
    if (gst_adapter_available(dec->adapter) == 0) {
        /* An upstream element that knows the size says at once. */
        gint64 size = -1;
        if (gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &size) && size > 0 &&
            (guint64)size > limit) {
            gst_buffer_unref(buffer);
            return refuse_gathering(dec, limit);
        }
    }
    gst_adapter_push(dec->adapter, buffer);
    /* Counts the buffer just added: with a limit of 100, 90 bytes gathered and 20 new ones make
       110 and are refused. A total of exactly 100 passes. */
    if (gst_adapter_available(dec->adapter) > limit) return refuse_gathering(dec, limit);
    return GST_FLOW_OK;
}

/* The whole stream is in: decode it from memory on a task of the sink
 * pad, as in pull mode. The caller holds the pad's stream lock, so the
 * task starts once the end of the stream has been handled. */
static gboolean start_gathered(GstVlxDec* dec) {
    dec->gathered_size = gst_adapter_available(dec->adapter);
    g_free(dec->gathered);
    /* Taking the bytes joins them into one block owned by the element and empties the adapter.
       Zero bytes leave NULL, since there is nothing to take. */
    dec->gathered = dec->gathered_size > 0 ? gst_adapter_take(dec->adapter, dec->gathered_size) : NULL;
    return gst_pad_start_task(dec->sinkpad, decode_loop, dec->sinkpad, NULL);
}

/* Keeps the events of the compressed stream from reaching the source pad, apart from flushes. The
   end of the input in particular is not passed on: it starts the decoding, and the decoded stream
   sends an end of its own. */
static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstVlxDec* dec = GST_VLX_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        gst_event_unref(event);
        /* Refused streams end with the error already posted. */
        return dec->gather_refused ? TRUE : start_gathered(dec);
    case GST_EVENT_FLUSH_STOP:
        /* A flush starts the input over, so the part gathered so far is dropped and an earlier
           refusal no longer counts. */
        gst_adapter_clear(dec->adapter);
        dec->gather_refused = FALSE;
        return gst_pad_event_default(pad, parent, event);
    case GST_EVENT_FLUSH_START:
        return gst_pad_event_default(pad, parent, event);
    /* Stored for push_tags, which runs when the file is opened. A list that comes after that is
       kept but not sent. */
    case GST_EVENT_TAG: {
        GstTagList* tags = NULL;
        gst_event_parse_tag(event, &tags);
        GST_OBJECT_LOCK(dec);
        if (dec->upstream_tags != NULL) gst_tag_list_unref(dec->upstream_tags);
        dec->upstream_tags = gst_tag_list_ref(tags);
        GST_OBJECT_UNLOCK(dec);
        gst_event_unref(event);
        return TRUE;
    }
    default:
        /* Caps and segments of the compressed stream say nothing about
         * the decoded one, which gets its own. */
        gst_event_unref(event);
        return TRUE;
    }
}

/* ---- State ------------------------------------------------------------- */

/* The pad goes when the stream does: the next one may have another
 * format. GstElement's dispose may have removed it already. */
static void remove_src_pad(GstVlxDec* dec) {
    if (dec->srcpad == NULL) return;
    /* Removing a pad that the element no longer holds would raise a critical warning, so only the
       element's own reference is dropped then. */
    if (GST_OBJECT_PARENT(dec->srcpad) == GST_OBJECT_CAST(dec)) {
        /* Deactivated first, so that nothing is still passing through the pad when it is removed. */
        gst_pad_set_active(dec->srcpad, FALSE);
        gst_element_remove_pad(GST_ELEMENT_CAST(dec), dec->srcpad);
    }
    gst_object_unref(dec->srcpad);
    dec->srcpad = NULL;
}

/* Must not run beside the task, since most of these fields are used there without a lock. Its
   callers run it before the pads are activated, after they are deactivated, or while the object is
   being destroyed. */
static void reset_stream(GstVlxDec* dec) {
    /* Queries and seeks from other threads see the stream gone first. */
    GST_OBJECT_LOCK(dec);
    dec->total = 0;
    GST_OBJECT_UNLOCK(dec);
    remove_src_pad(dec);
    /* The frames were opened on the gathered bytes, so they go before those bytes do. */
    gstvlx_frames_free(dec->frames);
    dec->frames = NULL;
    g_free(dec->gathered);
    dec->gathered = NULL;
    GST_OBJECT_LOCK(dec);
    if (dec->upstream_tags != NULL) gst_tag_list_unref(dec->upstream_tags);
    dec->upstream_tags = NULL;
    GST_OBJECT_UNLOCK(dec);
    dec->gathered_size = 0;
    gst_adapter_clear(dec->adapter);
    dec->gather_refused = FALSE;
    dec->plugging_since = 0;
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    gst_audio_info_init(&dec->audio_info);
    /* Makes the next stream begin with a segment and a first buffer marked as discontinuous. */
    dec->need_segment = TRUE;
    dec->discont = TRUE;
    dec->seqnum = GST_SEQNUM_INVALID;
    dec->position = 0;
    dec->stop = 0;
}

/* The order around the parent call matters. Going up, the parent activates the pads, which may
   start the task at once, so the reset comes before it. */
static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstVlxDec* dec = GST_VLX_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset_stream(dec);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_vlx_dec_parent_class)->change_state(element, transition);
    /* The pads are inactive now, so no task runs any more. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) reset_stream(dec);
    return result;
}

/* ---- Object ------------------------------------------------------------ */

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    /* The streaming code copies these values under the same lock. */
    GstVlxDec* dec = GST_VLX_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
    case PROP_THREADS: dec->threads = g_value_get_int(value); break;
    case PROP_CONCEAL_DAMAGE: dec->conceal_damage = g_value_get_boolean(value); break;
    case PROP_GATHER_LIMIT: dec->gather_limit = g_value_get_uint64(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(dec);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GstVlxDec* dec = GST_VLX_DEC(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
    case PROP_THREADS: g_value_set_int(value, dec->threads); break;
    case PROP_CONCEAL_DAMAGE: g_value_set_boolean(value, dec->conceal_damage); break;
    case PROP_GATHER_LIMIT: g_value_set_uint64(value, dec->gather_limit); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(dec);
}

/* The reset still uses the adapter, so the adapter is released after it and the parent's finalize
   comes last. */
static void finalize(GObject* object) {
    GstVlxDec* dec = GST_VLX_DEC(object);
    reset_stream(dec);
    g_object_unref(dec->adapter);
    G_OBJECT_CLASS(gst_vlx_dec_parent_class)->finalize(object);
}

static void gst_vlx_dec_class_init(GstVlxDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = GST_DEBUG_FUNCPTR(change_state);

    /* The flag documents that changes belong in READY or below; this function does not enforce it.
       The thread count, for one, is read only when the file is opened. */
    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
    /* The range lets 0 through, which thread_count() replaces with the number of processors. */
    g_object_class_install_property(
        object_class, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Frames decoded at once, each on a thread of its own (0: one per "
                         "processor); the samples are the same at every count",
                         0, MAX_THREADS, 1, flags));
    g_object_class_install_property(
        object_class, PROP_CONCEAL_DAMAGE,
        g_param_spec_boolean("conceal-damage", "Conceal damage",
                             "A frame that fails its checksum plays as silence with a warning "
                             "instead of ending the stream with an error",
                             FALSE, flags));
    g_object_class_install_property(
        object_class, PROP_GATHER_LIMIT,
        g_param_spec_uint64("gather-limit", "Gather limit",
                            "The most bytes gathered in memory when the upstream element cannot "
                            "be read by offset; a longer stream is refused",
                            0, G_MAXUINT64, DEFAULT_GATHER_LIMIT, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "VLX lossless audio decoder",
                                          "Codec/Decoder/Audio",
                                          "Decodes compressed VLX audio files to raw PCM, with "
                                          "sample-accurate seeking",
                                          "The qelp and vlx developers");
    GST_DEBUG_CATEGORY_INIT(vlx_dec_debug, "vlxdec", 0, "VLX audio decoder");
}

/* Runs for each new element. Fields not set here are zero from GObject, and reset_stream gives the
   stream fields their starting values on the way to PAUSED. */
static void gst_vlx_dec_init(GstVlxDec* dec) {
    dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sink_activate));
    gst_pad_set_activatemode_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sink_activate_mode));
    gst_pad_set_chain_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sink_chain));
    gst_pad_set_event_function(dec->sinkpad, GST_DEBUG_FUNCPTR(sink_event));
    /* The element takes over the new pad's floating reference, so dec->sinkpad is not released in
       finalize. The source pad, in contrast, has a reference of its own. */
    gst_element_add_pad(GST_ELEMENT_CAST(dec), dec->sinkpad);

    dec->srcpad = NULL;

    /* GObject does not apply the defaults in the parameter specs, as they lack the construct flag.
       These three values have to be kept equal to the ones in class_init. */
    dec->threads = 1;
    dec->conceal_damage = FALSE;
    dec->gather_limit = DEFAULT_GATHER_LIMIT;
    dec->adapter = gst_adapter_new();
    gst_segment_init(&dec->segment, GST_FORMAT_TIME);
    gst_audio_info_init(&dec->audio_info);
}

/* The primary rank lets autopluggers such as decodebin choose this element by itself for its sink
   caps. */
gboolean gst_vlx_dec_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "vlxdec", GST_RANK_PRIMARY, GST_TYPE_VLX_DEC);
}
