/* The tests' helper on the other side of GStreamer: a client of the vlx
 * library and of GStreamer's own API.
 *
 *   gstvlx_check seek [--pushed] FILE POSITION...
 *       Plays FILE through "filesrc ! decodebin ! fakesink" (with --pushed
 *       a queue after filesrc, so that the decoder is pushed the stream
 *       and seeks in what it gathered) and seeks, one after the other in
 *       the order given, to each POSITION (a block number, "tN" for the
 *       same block sought in time, "end" for the block count, "end+N"
 *       past it): the blocks that come after each seek
 *       must be those the library decodes from that block, the first one
 *       stamped with that block's time; a seek at or past the end must
 *       bring the end of the stream and nothing else, and the position
 *       there is the block count (in samples, and in bytes of audio).
 *       Also checks the duration in samples and in time.
 *   gstvlx_check launch DESCRIPTION...
 *       Runs a pipeline written as for gst-launch-1.0 until the end of the
 *       stream or an error, printing errors and warnings as that tool does
 *       ("ERROR: from element PATH: TEXT"). gst-launch-1.0 of GStreamer
 *       1.22 now and then misses the error of a pipeline that fails while
 *       it prerolls and waits for ever; this has no such window, since it
 *       only pops the bus.
 *   gstvlx_check tagset WAV OUT MODE TAGS [STREAM-TAGS]
 *       Encodes WAV into OUT through "wavparse ! vlxenc", with TAGS (a tag
 *       list as text, "taglist,title=...") given to the encoder through
 *       its tag setter interface, and STREAM-TAGS, when given, coming
 *       from upstream through taginject; MODE (replace-all, replace,
 *       append, prepend, keep, keep-all) is the setter's merge mode, how
 *       the stream's tags join the setter's.
 *   gstvlx_check tags FILE
 *       Prints the fields of FILE's tag as name=value lines.
 *   gstvlx_check tag FILE [--id3] NAME=VALUE...
 *       Sets the fields and saves the tag (as ID3v1 with --id3).
 *
 * Exit status 0 when everything matched (launch: the stream ended), 1
 * with a message naming the position otherwise (launch: an error), 2 for
 * bad arguments, 3 when launch saw neither in WAIT_SECONDS. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vlx.h>

/* Blocks compared after each seek. */
#define COMPARED_BLOCKS 20000
#define WAIT_SECONDS 30

typedef struct Collector {
    GMutex lock;
    GCond changed;
    GByteArray* data;
    GstClockTime first_pts;
    guint64 first_offset;
    gboolean eos;
    gboolean flushed;
    gboolean failed;
} Collector;

static GstPadProbeReturn collect(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
    (void)pad;
    Collector* collector = user;
    g_mutex_lock(&collector->lock);
    if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (collector->data->len == 0) {
            collector->first_pts = GST_BUFFER_PTS(buffer);
            collector->first_offset = GST_BUFFER_OFFSET(buffer);
        }
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            g_byte_array_append(collector->data, map.data, (guint)map.size);
            gst_buffer_unmap(buffer, &map);
        }
    } else {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            g_byte_array_set_size(collector->data, 0);
            collector->eos = FALSE;
            collector->flushed = TRUE;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            collector->eos = TRUE;
        }
    }
    g_cond_broadcast(&collector->changed);
    g_mutex_unlock(&collector->lock);
    return GST_PAD_PROBE_OK;
}

/* Waits until `bytes` have come (and with `to_end` the end of the stream
 * too) or the stream ended; FALSE on time-out. */
static gboolean wait_for(Collector* collector, guint bytes, gboolean to_end) {
    const gint64 deadline = g_get_monotonic_time() + WAIT_SECONDS * G_TIME_SPAN_SECOND;
    g_mutex_lock(&collector->lock);
    gboolean done = TRUE;
    while (!collector->eos && (collector->data->len < bytes || to_end)) {
        if (!g_cond_wait_until(&collector->changed, &collector->lock, deadline)) {
            done = FALSE;
            break;
        }
    }
    g_mutex_unlock(&collector->lock);
    return done;
}

static gboolean bus_error(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (message == NULL) return FALSE;
    GError* error = NULL;
    gst_message_parse_error(message, &error, NULL);
    fprintf(stderr, "error on the bus: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    gst_message_unref(message);
    return TRUE;
}

/* A position argument as a block number; `*in_time` says to seek in time. */
static gboolean parse_position(const char* text, gint64 total, gint64* block, gboolean* in_time) {
    *in_time = text[0] == 't';
    if (*in_time) ++text;
    char* end = NULL;
    if (strncmp(text, "end", 3) == 0) {
        *block = total;
        if (text[3] == '\0') return TRUE;
        if (text[3] != '+') return FALSE;
        *block += strtoll(text + 4, &end, 10);
        return end != text + 4 && *end == '\0';
    }
    *block = strtoll(text, &end, 10);
    return end != text && *end == '\0' && *block >= 0;
}

static int check_seeks(const char* name, gboolean pushed, int count, char** positions) {
    int32_t error = 0;
    vlx_file* file = vlx_open(name, &error);
    if (file == NULL) {
        fprintf(stderr, "%s: the library cannot open it: %d\n", name, error);
        return 1;
    }
    vlx_properties properties;
    vlx_get_properties(file, &properties);
    const gint64 total = properties.total_blocks;
    const gint align = properties.block_align;
    const gint rate = properties.sample_rate;

    gchar* location = g_strescape(name, NULL);
    gchar* description =
        g_strdup_printf("filesrc location=\"%s\" %s ! decodebin ! fakesink name=sink sync=false",
                        location, pushed ? "! queue" : "");
    GstElement* pipeline = gst_parse_launch(description, NULL);
    g_free(description);
    g_free(location);
    if (pipeline == NULL) return 1;
    Collector collector;
    memset(&collector, 0, sizeof collector);
    g_mutex_init(&collector.lock);
    g_cond_init(&collector.changed);
    collector.data = g_byte_array_new();
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad,
                      GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                          GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      collect, &collector, NULL);

    int failures = 0;
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, NULL, NULL, WAIT_SECONDS * GST_SECOND) !=
        GST_STATE_CHANGE_SUCCESS) {
        fprintf(stderr, "%s: no preroll\n", name);
        bus_error(pipeline);
        failures = 1;
        goto done;
    }
    gint64 duration = -1;
    if (!gst_element_query_duration(pipeline, GST_FORMAT_DEFAULT, &duration) || duration != total) {
        fprintf(stderr, "duration in samples: %" G_GINT64_FORMAT ", the file has %" G_GINT64_FORMAT "\n",
                duration, total);
        ++failures;
    }
    const gint64 time_total = (gint64)gst_util_uint64_scale_int((guint64)total, GST_SECOND, rate);
    if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) || duration != time_total) {
        fprintf(stderr, "duration in time: %" G_GINT64_FORMAT ", expected %" G_GINT64_FORMAT "\n",
                duration, time_total);
        ++failures;
    }

    guint8* expected = g_malloc((gsize)COMPARED_BLOCKS * (gsize)align);
    for (int i = 0; i < count; ++i) {
        gint64 block = 0;
        gboolean in_time = FALSE;
        if (!parse_position(positions[i], total, &block, &in_time)) {
            fprintf(stderr, "bad position %s\n", positions[i]);
            failures = 2;
            break;
        }
        g_mutex_lock(&collector.lock);
        collector.flushed = FALSE;
        g_mutex_unlock(&collector.lock);
        const GstFormat format = in_time ? GST_FORMAT_TIME : GST_FORMAT_DEFAULT;
        const gint64 target =
            in_time ? (gint64)gst_util_uint64_scale_int((guint64)block, GST_SECOND, rate) : block;
        if (!gst_element_seek_simple(pipeline, format, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                     target)) {
            fprintf(stderr, "position %s: the seek was refused\n", positions[i]);
            ++failures;
            continue;
        }
        gst_element_get_state(pipeline, NULL, NULL, WAIT_SECONDS * GST_SECOND);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        int32_t wanted = COMPARED_BLOCKS;
        int32_t decoded = 0;
        if (block < total) vlx_decode_blocks(file, (int32_t)block, wanted, expected, &decoded);
        const guint bytes = (guint)decoded * (guint)align;
        if (!wait_for(&collector, bytes, block + decoded == total) || bus_error(pipeline)) {
            fprintf(stderr, "position %s: no data in time\n", positions[i]);
            ++failures;
            break;
        }
        g_mutex_lock(&collector.lock);
        const GstClockTime block_pts = gst_util_uint64_scale_int((guint64)block, GST_SECOND, rate);
        if (!collector.flushed) {
            fprintf(stderr, "position %s: the seek did not flush\n", positions[i]);
            ++failures;
        } else if (decoded == 0) {
            if (collector.data->len != 0 || !collector.eos) {
                fprintf(stderr, "position %s: %u bytes after a seek past the end (end of stream: %d)\n",
                        positions[i], collector.data->len, collector.eos);
                ++failures;
            }
        } else if (collector.data->len < bytes) {
            fprintf(stderr, "position %s: %u bytes, the library gives %u\n", positions[i],
                    collector.data->len, bytes);
            ++failures;
        } else if (memcmp(collector.data->data, expected, bytes) != 0) {
            fprintf(stderr, "position %s: the samples differ from the library's\n", positions[i]);
            ++failures;
        } else if (collector.first_pts != block_pts || collector.first_offset != (guint64)block) {
            fprintf(stderr, "position %s: first buffer at %" GST_TIME_FORMAT " offset %" G_GUINT64_FORMAT
                            ", expected %" GST_TIME_FORMAT "\n",
                    positions[i], GST_TIME_ARGS(collector.first_pts), collector.first_offset,
                    GST_TIME_ARGS(block_pts));
            ++failures;
        } else if (block + decoded == total && collector.data->len != bytes) {
            fprintf(stderr, "position %s: %u bytes past the end\n", positions[i],
                    collector.data->len - bytes);
            ++failures;
        }
        g_mutex_unlock(&collector.lock);
        /* At the end the decoder stands at the last block, in samples and
         * in bytes of decoded audio (the sink asks it, knowing only time). */
        gint64 position = -1;
        if (block + decoded >= total &&
            (!gst_element_query_position(pipeline, GST_FORMAT_DEFAULT, &position) ||
             position != total)) {
            fprintf(stderr, "position %s: at the end the position in samples is %" G_GINT64_FORMAT "\n",
                    positions[i], position);
            ++failures;
        }
        if (block + decoded >= total &&
            (!gst_element_query_position(pipeline, GST_FORMAT_BYTES, &position) ||
             position != total * align)) {
            fprintf(stderr, "position %s: at the end the position in bytes is %" G_GINT64_FORMAT "\n",
                    positions[i], position);
            ++failures;
        }
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_get_state(pipeline, NULL, NULL, WAIT_SECONDS * GST_SECOND);
    }
    g_free(expected);
done:
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    g_byte_array_unref(collector.data);
    vlx_close(file);
    if (failures == 0) printf("%d positions match\n", count);
    return failures == 0 ? 0 : 1;
}

static void print_message(GstMessage* message, const char* kind) {
    GError* error = NULL;
    gchar* details = NULL;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &details);
    else
        gst_message_parse_warning(message, &error, &details);
    gchar* path = gst_object_get_path_string(GST_MESSAGE_SRC(message));
    fprintf(stderr, "%s: from element %s: %s\nAdditional debug info:\n%s\n", kind, path,
            error ? error->message : "?", details ? details : "");
    g_free(path);
    g_free(details);
    g_clear_error(&error);
}

/* Plays `pipeline` to its end or its first error, then frees it. */
static int run_pipeline(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    int status = 3;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) status = 1;
    const gint64 deadline = g_get_monotonic_time() + WAIT_SECONDS * G_TIME_SPAN_SECOND;
    while (status == 3) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) break;
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, (GstClockTime)left * GST_USECOND,
            GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS);
        if (message == NULL) break;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            print_message(message, "ERROR");
            status = 1;
            break;
        case GST_MESSAGE_WARNING: print_message(message, "WARNING"); break;
        default: status = 0; break;
        }
        gst_message_unref(message);
    }
    /* What came after the first error, as gst-launch-1.0 shows it too. */
    GstMessage* message = NULL;
    while (status == 1 && (message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) != NULL) {
        print_message(message, "ERROR");
        gst_message_unref(message);
    }
    if (status == 3) fprintf(stderr, "neither the end of the stream nor an error in %d s\n", WAIT_SECONDS);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return status;
}

/* The words of a command line, or with `text` the whole description. */
static GstElement* parse_pipeline(const gchar** words, const gchar* text) {
    GError* error = NULL;
    GstElement* pipeline = text ? gst_parse_launch(text, &error) : gst_parse_launchv(words, &error);
    if (pipeline == NULL || error != NULL) {
        fprintf(stderr, "the pipeline could not be built: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        if (pipeline != NULL) gst_object_unref(pipeline);
        return NULL;
    }
    return pipeline;
}

static int launch(char** words) {
    GstElement* pipeline = parse_pipeline((const gchar**)words, NULL);
    return pipeline == NULL ? 2 : run_pipeline(pipeline);
}

/* WAV to OUT through vlxenc, with tags set on the encoder through its tag
 * setter interface in the given merge mode, and others (when given) in
 * front of it as the stream's own. */
static int encode_with_tags(const char* wav, const char* out, const char* mode_name,
                            const char* setter_tags, const char* stream_tags) {
    static const struct { const char* name; GstTagMergeMode mode; } modes[] = {
        {"replace-all", GST_TAG_MERGE_REPLACE_ALL}, {"replace", GST_TAG_MERGE_REPLACE},
        {"append", GST_TAG_MERGE_APPEND}, {"prepend", GST_TAG_MERGE_PREPEND},
        {"keep", GST_TAG_MERGE_KEEP}, {"keep-all", GST_TAG_MERGE_KEEP_ALL},
    };
    GstTagMergeMode mode = GST_TAG_MERGE_UNDEFINED;
    for (gsize i = 0; i < G_N_ELEMENTS(modes); ++i)
        if (strcmp(modes[i].name, mode_name) == 0) mode = modes[i].mode;
    GstTagList* tags = gst_tag_list_new_from_string(setter_tags);
    if (mode == GST_TAG_MERGE_UNDEFINED || tags == NULL) {
        fprintf(stderr, "bad merge mode %s or tag list %s\n", mode_name, setter_tags);
        if (tags != NULL) gst_tag_list_unref(tags);
        return 2;
    }
    gchar* wav_text = g_strescape(wav, NULL);
    gchar* out_text = g_strescape(out, NULL);
    gchar* inject = stream_tags != NULL ? g_strdup_printf("taginject tags=\"%s\" !", stream_tags)
                                        : g_strdup("");
    gchar* description = g_strdup_printf(
        "filesrc location=\"%s\" ! wavparse ! %s vlxenc name=enc ! filesink location=\"%s\"",
        wav_text, inject, out_text);
    GstElement* pipeline = parse_pipeline(NULL, description);
    g_free(description);
    g_free(inject);
    g_free(out_text);
    g_free(wav_text);
    if (pipeline == NULL) {
        gst_tag_list_unref(tags);
        return 2;
    }
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    gst_tag_setter_merge_tags(GST_TAG_SETTER(encoder), tags, GST_TAG_MERGE_REPLACE);
    gst_tag_setter_set_tag_merge_mode(GST_TAG_SETTER(encoder), mode);
    gst_object_unref(encoder);
    gst_tag_list_unref(tags);
    return run_pipeline(pipeline);
}

static int print_tags(const char* name) {
    int32_t error = 0;
    vlx_file* file = vlx_open(name, &error);
    if (file == NULL) {
        fprintf(stderr, "%s: cannot open: %d\n", name, error);
        return 1;
    }
    for (int32_t i = 0; i < vlx_tag_field_count(file); ++i) {
        const char* field = vlx_tag_field_name(file, i);
        char value[1024];
        vlx_tag_get_string(file, field, value, (int32_t)sizeof value);
        printf("%s=%s\n", field, value);
    }
    vlx_close(file);
    return 0;
}

static int write_tags(const char* name, int count, char** fields) {
    int32_t error = 0;
    vlx_file* file = vlx_open(name, &error);
    if (file == NULL) {
        fprintf(stderr, "%s: cannot open: %d\n", name, error);
        return 1;
    }
    int as_id3 = 0;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) {
        if (strcmp(fields[i], "--id3") == 0) {
            as_id3 = 1;
            continue;
        }
        char* equals = strchr(fields[i], '=');
        if (equals == NULL) return 2;
        *equals = '\0';
        result = vlx_tag_set_string(file, fields[i], equals + 1);
    }
    if (result == 0) result = vlx_tag_save(file, as_id3);
    vlx_close(file);
    if (result != 0) fprintf(stderr, "%s: tag not saved: %d\n", name, result);
    return result == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "seek") == 0) {
        gst_init(NULL, NULL);
        const gboolean pushed = strcmp(argv[2], "--pushed") == 0;
        if (pushed && argc < 5) return 2;
        return check_seeks(argv[pushed ? 3 : 2], pushed, argc - (pushed ? 4 : 3), argv + (pushed ? 4 : 3));
    }
    if (argc >= 3 && strcmp(argv[1], "launch") == 0) {
        gst_init(NULL, NULL);
        return launch(argv + 2);
    }
    if ((argc == 6 || argc == 7) && strcmp(argv[1], "tagset") == 0) {
        gst_init(NULL, NULL);
        return encode_with_tags(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : NULL);
    }
    if (argc == 3 && strcmp(argv[1], "tags") == 0) return print_tags(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "tag") == 0) return write_tags(argv[2], argc - 3, argv + 3);
    fprintf(stderr, "usage: gstvlx_check seek [--pushed] FILE POSITION... | launch DESCRIPTION... |\n"
                    "       tagset WAV OUT MODE TAGS [STREAM-TAGS] | tags FILE | tag FILE [--id3] NAME=VALUE...\n");
    return 2;
}
