/*
 * Turns raw PCM into a compressed file by driving a vlx encoder whose output callbacks push
 * buffers and byte segments downstream. A caps event creates the encoder in start_encoder,
 * sink_chain then feeds it samples, and the end of the stream hands it the tags and finishes it,
 * which is when the library goes back to complete the header. The callbacks cannot return a
 * GStreamer flow to the library, so they leave it in the element, where sink_chain and
 * finish_encoder turn it into a flow or an error message. Only the two properties are locked; a
 * change of state resets the rest while no data flows.
 */
#include "gstvlx_enc.h"

#include "gstvlx_tags.h"
#include "gstvlx_typefind.h"

GST_DEBUG_CATEGORY_STATIC(vlx_enc_debug);
#define GST_CAT_DEFAULT vlx_enc_debug

#define DEFAULT_LEVEL 2000
#define MAX_THREADS 1024

enum { PROP_0, PROP_LEVEL, PROP_THREADS };

/* GStreamer checks caps against this template before sink_event sees them. The three formats are
   the ones bits_of knows, so a new format has to be added in both places. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { U8, S16LE, S24LE }, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ], "
                    "layout = (string) interleaved"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GSTVLX_MEDIA_TYPE));

/* The tag setter interface lets an application give tags directly to the element; hand_over_tags
   reads them at the end of the stream. */
G_DEFINE_TYPE_WITH_CODE(GstVlxEnc, gst_vlx_enc, GST_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_TAG_SETTER, NULL))

/* ---- The library's output, as buffers and byte segments ------------- */

static int64_t write_downstream(void* user, const void* data, int64_t size) {
    /* The library's write callback: returns the bytes taken, or -1 to make the library stop. A
       write of 100 bytes at offset 50 becomes a buffer marked 50 to 150 and leaves the offset at
       150. */
    GstVlxEnc* enc = user;
    if (size <= 0) return size;
    /* The bytes are copied because downstream may keep the buffer after this call has returned,
       while `data` remains the library's. */
    GstBuffer* buffer = gst_buffer_new_memdup(data, (gsize)size);
    GST_BUFFER_OFFSET(buffer) = enc->offset;
    GST_BUFFER_OFFSET_END(buffer) = enc->offset + (guint64)size;
    enc->offset += (guint64)size;
    /* The push takes over the buffer. Its flow is kept because -1 alone would not tell a flush
       from an error; sink_chain returns the kept value upstream. */
    enc->flow = gst_pad_push(enc->srcpad, buffer);
    return enc->flow == GST_FLOW_OK ? size : -1;
}

/* A new byte segment starting at `offset` is how a sink is told to write
 * there next. */
static int32_t seek_downstream(void* user, int64_t offset) {
    GstVlxEnc* enc = user;
    if (offset < 0) return -1;
    /* A seek to where the next write lands anyway needs no event, so it succeeds even when
       downstream cannot seek. */
    if ((guint64)offset == enc->offset) return 0;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    segment.start = (guint64)offset;
    segment.time = 0;
    segment.position = (guint64)offset;
    /* The refusal is remembered so that finish_encoder can name the real cause instead of a
       general library error. The offset moves only once the event has been taken, so it stays in
       step with the sink. */
    if (!gst_pad_push_event(enc->srcpad, gst_event_new_segment(&segment))) {
        enc->seek_refused = TRUE;
        return -1;
    }
    enc->offset = (guint64)offset;
    return 0;
}

/* The library gets just a seek and a write; the `user` they receive is the GstVlxEnc passed to
   vlx_encoder_new. */
static const vlx_io DOWNSTREAM_IO = {NULL, seek_downstream, NULL, write_downstream};

/* ---- Starting: caps ---------------------------------------------------- */

static gint bits_of(GstAudioFormat format) {
    /* S24LE is packed, three bytes a sample, so its width and its sample size agree. The 0 for
       other formats is not expected, as the sink template admits only these three. */
    switch (format) {
    case GST_AUDIO_FORMAT_U8: return 8;
    case GST_AUDIO_FORMAT_S16LE: return 16;
    case GST_AUDIO_FORMAT_S24LE: return 24;
    default: return 0;
    }
}

/* A sink that answers that it cannot seek would only fail at the end,
 * after all the work; one that does not answer is given the chance. */
static gboolean downstream_refuses_seeking(GstVlxEnc* enc) {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
    /* An unanswered query leaves this at TRUE, and only an answer that says no counts as a
       refusal. */
    gboolean seekable = TRUE;
    const gboolean answered = gst_pad_peer_query(enc->srcpad, query);
    if (answered) gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    gst_query_unref(query);
    return answered && !seekable;
}

/* Shared by the check before the start and by the end of the stream, where a sink that gave no
   answer to the query may still turn out to refuse the seek. */
static void post_cannot_seek(GstVlxEnc* enc) {
    GST_ELEMENT_ERROR(enc, STREAM, ENCODE,
                      ("The element after vlxenc cannot seek: a compressed audio file's header and "
                       "seek table are completed at the end, so it must be written to something "
                       "seekable, such as filesink."),
                      (NULL));
}

/* Runs for each caps event. The refusal checks come before the output caps and segment are sent,
   so an element that cannot seek receives neither. */
static gboolean start_encoder(GstVlxEnc* enc, GstCaps* caps) {
    /* A refused format comes back with every buffer (caps are sticky);
     * the error was told once. */
    if (enc->start_failed) return FALSE;
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
    if (enc->encoder != NULL) {
        /* Caps may be sent again unchanged, which is harmless. A different format cannot go into
           the same file, whose rate, channels and width were fixed when the encoder was made. */
        if (gst_audio_info_is_equal(&info, &enc->audio_info)) return TRUE;
        GST_ELEMENT_ERROR(enc, CORE, NEGOTIATION,
                          ("The audio format changed in the middle of the stream."), (NULL));
        enc->start_failed = TRUE;
        return FALSE;
    }
    /* The properties are copied once, so the whole file uses one setting. The lock is let go
       before the query and the error messages below, which may need it themselves. */
    GST_OBJECT_LOCK(enc);
    const gint level = enc->level;
    gint threads = enc->threads;
    GST_OBJECT_UNLOCK(enc);

    if (downstream_refuses_seeking(enc)) {
        post_cannot_seek(enc);
        enc->start_failed = TRUE;
        return FALSE;
    }
    int32_t error = VLX_OK;
    enc->encoder = vlx_encoder_new(&DOWNSTREAM_IO, enc, GST_AUDIO_INFO_RATE(&info),
                                   GST_AUDIO_INFO_CHANNELS(&info),
                                   bits_of(GST_AUDIO_INFO_FORMAT(&info)), level, threads, &error);
    /* The library's code goes into the debug part of the message, the settings into the part a
       user sees. */
    if (enc->encoder == NULL) {
        GST_ELEMENT_ERROR(enc, LIBRARY, SETTINGS,
                          ("The encoder could not start (level %d, %d threads, %d Hz, %d channels, "
                           "%d bits).",
                           level, threads, GST_AUDIO_INFO_RATE(&info),
                           GST_AUDIO_INFO_CHANNELS(&info), bits_of(GST_AUDIO_INFO_FORMAT(&info))),
                          ("error %d: %s", error, vlx_error_text(error)));
        enc->start_failed = TRUE;
        return FALSE;
    }
    /* Set only once the encoder exists, so sink_chain can rely on a valid frame size whenever the
       encoder is not NULL. */
    enc->audio_info = info;

    /* Downstream must have caps and then a segment before the first buffer. The segment counts
       bytes from 0, matching the offset that reset_stream left. */
    GstCaps* out = gst_caps_new_simple(GSTVLX_MEDIA_TYPE, "rate", G_TYPE_INT,
                                       GST_AUDIO_INFO_RATE(&info), "channels", G_TYPE_INT,
                                       GST_AUDIO_INFO_CHANNELS(&info), NULL);
    const gboolean accepted = gst_pad_set_caps(enc->srcpad, out);
    gst_caps_unref(out);
    if (!accepted) return FALSE;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    gst_pad_push_event(enc->srcpad, gst_event_new_segment(&segment));
    return TRUE;
}

/* ---- Samples ------------------------------------------------------------ */

static void post_write_failure(GstVlxEnc* enc, int32_t code) {
    GST_ELEMENT_ERROR(enc, STREAM, ENCODE, ("The audio could not be compressed."),
                      ("error %d: %s", code, vlx_error_text(code)));
}

/* Owns `buffer` and releases it on every path. The encoder's writes happen inside
   vlx_encoder_write, so a downstream failure surfaces here as an error code with the flow beside
   it. */
static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    GstVlxEnc* enc = GST_VLX_ENC(parent);
    if (enc->encoder == NULL) {
        gst_buffer_unref(buffer);
        /* The error was already posted when the start failed; returning the flow without a second
           message still stops upstream. */
        if (enc->start_failed) return GST_FLOW_NOT_NEGOTIATED;
        GST_ELEMENT_ERROR(enc, CORE, NEGOTIATION, ("Audio came before its format."), (NULL));
        enc->start_failed = TRUE;
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const gint bpf = GST_AUDIO_INFO_BPF(&enc->audio_info);
    /* The encoder counts blocks, one sample for each channel: 4,096 bytes of S16LE stereo at 4
       bytes a block are 1,024 blocks. */
    const int32_t code = vlx_encoder_write(enc->encoder, map.data, (int64_t)(map.size / (gsize)bpf));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (code == VLX_OK) return GST_FLOW_OK;
    /* A failed push is passed on as it is and without a message, so that a flush or an early end
       downstream is not reported as a compression failure. */
    if (enc->flow != GST_FLOW_OK) return enc->flow;
    post_write_failure(enc, code);
    return GST_FLOW_ERROR;
}

/* ---- The end: tags, header and seek table -------------------------- */

static void hand_over_tags(GstVlxEnc* enc) {
    GstTagSetter* setter = GST_TAG_SETTER(enc);
    /* The setter's list comes first, so its merge mode decides who wins: with KEEP, a title set by
       the application stays and an upstream title is dropped. The merge makes a new list, owned
       here, or NULL when neither side has tags. */
    GstTagList* tags = gst_tag_list_merge(gst_tag_setter_get_tag_list(setter), enc->tags,
                                          gst_tag_setter_get_tag_merge_mode(setter));
    GstVlxTagField* fields = NULL;
    const guint count = gstvlx_tags_to_fields(tags, &fields);
    for (guint i = 0; i < count; ++i)
        vlx_encoder_set_tag_string(enc->encoder, fields[i].name, fields[i].value);
    gstvlx_tags_free_fields(fields, count);
    if (tags != NULL) gst_tag_list_unref(tags);
}

/* Returns TRUE when there is nothing to complete. The tags are handed over before
   vlx_encoder_finish, the last call that can still write them. */
static gboolean finish_encoder(GstVlxEnc* enc) {
    if (enc->encoder == NULL || enc->finished) return TRUE;
    /* Set before the work, so a second end of stream cannot finish the encoder again, even if the
       first attempt failed. */
    enc->finished = TRUE;
    hand_over_tags(enc);
    const int32_t code = vlx_encoder_finish(enc->encoder);
    if (code == VLX_OK) return TRUE;
    /* The most specific cause is tested first: a refused seek also makes the library fail, and its
       code alone would hide the reason. */
    if (enc->seek_refused) {
        post_cannot_seek(enc);
    } else if (code == VLX_ERROR_BAD_PARAMETER) {
        GST_ELEMENT_ERROR(enc, STREAM, ENCODE,
                          ("The stream ended before any audio: a compressed file needs audio."),
                          (NULL));
    } else if (enc->flow != GST_FLOW_OK) {
        /* The write failed downstream, so the message carries that flow rather than blaming the
           compression. */
        GST_ELEMENT_FLOW_ERROR(enc, enc->flow);
    } else {
        post_write_failure(enc, code);
    }
    return FALSE;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstVlxEnc* enc = GST_VLX_ENC(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = NULL;
        gst_event_parse_caps(event, &caps);
        const gboolean started = start_encoder(enc, caps);
        gst_event_unref(event);
        return started;
    }
    case GST_EVENT_SEGMENT:
        /* The output is bytes, with a segment of its own. */
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_TAG: {
        GstTagList* tags = NULL;
        gst_event_parse_tag(event, &tags);
        if (gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_STREAM ||
            gst_tag_list_get_scope(tags) == GST_TAG_SCOPE_GLOBAL) {
            /* Tags add up over the stream: a later title replaces an earlier one, while an artist
               sent only once stays. The event still owns `tags`; the merged list is a new one and
               outlives it. */
            GstTagList* merged = gst_tag_list_merge(enc->tags, tags, GST_TAG_MERGE_REPLACE);
            if (enc->tags != NULL) gst_tag_list_unref(enc->tags);
            enc->tags = merged;
        }
        /* The tag event goes no further, as the output is a byte stream and the tags are written
           into the file at its end. */
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_EOS: {
        /* Finishing must come before the event is forwarded: downstream takes no more data after
           the end of the stream, and the last writes and the seek happen in here. */
        const gboolean finished = finish_encoder(enc);
        /* The event is forwarded even after a failure, so downstream ends too; the result still
           reports the failure. */
        return gst_pad_event_default(pad, parent, event) && finished;
    }
    default: return gst_pad_event_default(pad, parent, event);
    }
}

/* ---- State and object --------------------------------------------------- */

static void reset_stream(GstVlxEnc* enc) {
    /* Gives up the encoder without finishing it, so stopping before the end of the stream leaves
       the header uncompleted. */
    vlx_encoder_free(enc->encoder);
    enc->encoder = NULL;
    if (enc->tags != NULL) gst_tag_list_unref(enc->tags);
    enc->tags = NULL;
    gst_audio_info_init(&enc->audio_info);
    enc->offset = 0;
    enc->flow = GST_FLOW_OK;
    enc->seek_refused = FALSE;
    enc->start_failed = FALSE;
    enc->finished = FALSE;
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    GstVlxEnc* enc = GST_VLX_ENC(element);
    /* Before the parent activates the pads, so the first event finds a clean state. Tags the
       application set beforehand are left alone. */
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) reset_stream(enc);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_vlx_enc_parent_class)->change_state(element, transition);
    /* After the parent has deactivated the pads: by then the streaming thread has left sink_chain,
       and the encoder can be freed under no one's feet. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        reset_stream(enc);
        gst_tag_setter_reset_tags(GST_TAG_SETTER(enc));
    }
    return result;
}

/* A new value is picked up by the next start_encoder; an encoder already running keeps the
   settings it was made with. */
static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    GstVlxEnc* enc = GST_VLX_ENC(object);
    GST_OBJECT_LOCK(enc);
    switch (id) {
    case PROP_LEVEL: enc->level = g_value_get_int(value); break;
    case PROP_THREADS: enc->threads = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(enc);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GstVlxEnc* enc = GST_VLX_ENC(object);
    GST_OBJECT_LOCK(enc);
    switch (id) {
    case PROP_LEVEL: g_value_set_int(value, enc->level); break;
    case PROP_THREADS: g_value_set_int(value, enc->threads); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param); break;
    }
    GST_OBJECT_UNLOCK(enc);
}

/* Covers what is still held when the object goes away, before the parent class tears down the
   element. */
static void finalize(GObject* object) {
    reset_stream(GST_VLX_ENC(object));
    G_OBJECT_CLASS(gst_vlx_enc_parent_class)->finalize(object);
}

static void gst_vlx_enc_class_init(GstVlxEncClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    element_class->change_state = GST_DEBUG_FUNCPTR(change_state);

    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY;
    /* The range admits 2500 as well as the six named levels; nothing here rounds it, so it reaches
       vlx_encoder_new as given. */
    g_object_class_install_property(
        object_class, PROP_LEVEL,
        g_param_spec_int("level", "Level",
                         "Compression level, as vlx -c takes it: 1000 (fast), 2000 (normal), "
                         "3000 (high), 4000 (extra high), 5000 (insane), 6000 (braindead)",
                         1000, 6000, DEFAULT_LEVEL, flags));
    g_object_class_install_property(
        object_class, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Frames encoded at once, each on a thread of its own (0: one per "
                         "processor); the bytes are the same at every count",
                         0, MAX_THREADS, 1, flags));

    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "VLX lossless audio encoder",
                                          "Codec/Encoder/Audio",
                                          "Compresses raw PCM into VLX audio files, losslessly",
                                          "The qelp and vlx developers");
    GST_DEBUG_CATEGORY_INIT(vlx_enc_debug, "vlxenc", 0, "VLX audio encoder");
}

static void gst_vlx_enc_init(GstVlxEnc* enc) {
    enc->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(enc->sinkpad, GST_DEBUG_FUNCPTR(sink_chain));
    gst_pad_set_event_function(enc->sinkpad, GST_DEBUG_FUNCPTR(sink_event));
    /* The element owns its pads from here on; the pointers kept in the struct are borrowed, so
       finalize does not release them. */
    gst_element_add_pad(GST_ELEMENT_CAST(enc), enc->sinkpad);

    enc->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    /* The output caps follow from the input and are set once in start_encoder; downstream cannot
       negotiate others. */
    gst_pad_use_fixed_caps(enc->srcpad);
    gst_element_add_pad(GST_ELEMENT_CAST(enc), enc->srcpad);

    enc->level = DEFAULT_LEVEL;
    enc->threads = 1;
    gst_audio_info_init(&enc->audio_info);
    enc->flow = GST_FLOW_OK;
}

gboolean gst_vlx_enc_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "vlxenc", GST_RANK_SECONDARY, GST_TYPE_VLX_ENC);
}
