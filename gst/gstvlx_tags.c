/*
 * Converts between the tag fields of a vlx file and GStreamer tag lists. Reading takes each field
 * as UTF-8 text and sends it to a string tag, to the year or track parser, or to an extended
 * comment. Writing goes the other way in a fixed order, with each helper returning new text, or
 * NULL for nothing to write, which append_field() takes over. Both directions use the same two
 * tables and the same case-blind name lookup, so a field added to a table is handled both ways.
 */
#include "gstvlx_tags.h"

#include <stdlib.h>
#include <string.h>

/* Fields whose text is a GStreamer string tag as it stands. Year and Track
 * take a conversion and are handled on their own. The order is the order
 * the encoder writes them in. */
typedef struct TextField {
    const char* field;
    const char* tag;
} TextField;

/* The table is in two halves because Year and Track are written between them; a lookup searches
   both. */
static const TextField TEXT_FIELDS_BEFORE_YEAR[] = {
    {"Title", GST_TAG_TITLE},
    {"Artist", GST_TAG_ARTIST},
    {"Album", GST_TAG_ALBUM},
};

static const TextField TEXT_FIELDS_AFTER_TRACK[] = {
    {"Genre", GST_TAG_GENRE},
    {"Comment", GST_TAG_COMMENT},
    {"Composer", GST_TAG_COMPOSER},
    {"Album Artist", GST_TAG_ALBUM_ARTIST},
};

#define FIELD_YEAR "Year"
#define FIELD_TRACK "Track"

/* Returns NULL for Year and Track too, so callers must test those two names themselves before
   treating a field as non-standard. */
static const char* text_tag_of(const char* field) {
    for (gsize i = 0; i < G_N_ELEMENTS(TEXT_FIELDS_BEFORE_YEAR); ++i) {
        if (g_ascii_strcasecmp(field, TEXT_FIELDS_BEFORE_YEAR[i].field) == 0)
            return TEXT_FIELDS_BEFORE_YEAR[i].tag;
    }
    for (gsize i = 0; i < G_N_ELEMENTS(TEXT_FIELDS_AFTER_TRACK); ++i) {
        if (g_ascii_strcasecmp(field, TEXT_FIELDS_AFTER_TRACK[i].field) == 0)
            return TEXT_FIELDS_AFTER_TRACK[i].tag;
    }
    return NULL;
}

/* "2000", "2000-05" or "2000-05-17" as a date-time of that precision;
 * anything else is left out rather than guessed at. */
static void add_year(GstTagList* tags, const char* text) {
    GstDateTime* when = gst_date_time_new_from_iso8601_string(text);
    if (when == NULL) return;
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DATE_TIME, when, NULL);
    gst_date_time_unref(when);
}

/* "3" or "3/12": the track number and, after a slash, the count. */
static void add_track(GstTagList* tags, const char* text) {
    char* end = NULL;
    const unsigned long number = strtoul(text, &end, 10);
    /* No digits, zero or a value too large for the guint tag drops the whole field, count
       included. */
    if (end == text || number == 0 || number > G_MAXUINT) return;
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_TRACK_NUMBER, (guint)number, NULL);
    if (*end != '/') return;
    const char* count_text = end + 1;
    const unsigned long count = strtoul(count_text, &end, 10);
    /* The number is already added by now, so "3/x" still gives track 3, just without a count;
       "3/12" gives 3 and 12. */
    if (end == count_text || count == 0 || count > G_MAXUINT) return;
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_TRACK_COUNT, (guint)count, NULL);
}

/* The field's value as UTF-8 text, or NULL for a binary or empty value.
 * Text values carry their terminating zero; the rest may not be text. */
static gchar* field_text(vlx_file* file, gint32 index) {
    const void* value = NULL;
    int32_t bytes = 0;
    if (vlx_tag_field_value(file, index, &value, &bytes, NULL) != VLX_OK || bytes <= 0)
        return NULL;
    /* Trailing zeros are cut first, so that a zero still found marks binary data: the 4 bytes
       "AB\0\0" become "AB", while "A\0B\0" shrinks to 3 bytes with a zero inside and gives NULL. */
    gsize length = (gsize)bytes;
    const char* text = value;
    while (length > 0 && text[length - 1] == '\0') --length;
    if (length == 0 || memchr(text, '\0', length) != NULL) return NULL;
    if (g_utf8_validate(text, (gssize)length, NULL)) return g_strndup(text, length);
    /* Older writers and ID3v1 blocks hold Latin-1. */
    return g_convert(text, (gssize)length, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
}

/* The caller owns the returned list. Fields with the same name are appended one after the other,
   so two Artist fields become two values of one tag. */
GstTagList* gstvlx_tags_from_file(vlx_file* file) {
    const gint32 count = vlx_tag_field_count(file);
    if (count <= 0) return NULL;
    GstTagList* tags = gst_tag_list_new_empty();
    for (gint32 index = 0; index < count; ++index) {
        const char* name = vlx_tag_field_name(file, index);
        gchar* text = name ? field_text(file, index) : NULL;
        if (text == NULL) continue;
        const char* tag = text_tag_of(name);
        if (tag != NULL) {
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, tag, text, NULL);
        } else if (g_ascii_strcasecmp(name, FIELD_YEAR) == 0) {
            add_year(tags, text);
        } else if (g_ascii_strcasecmp(name, FIELD_TRACK) == 0) {
            add_track(tags, text);
        } else if (g_utf8_validate(name, -1, NULL) && strchr(name, '=') == NULL) {
            /* Names containing "=" were ruled out above, because append_extended_comments() splits
               at the first "=" and would give back a shorter name. */
            gchar* comment = g_strdup_printf("%s=%s", name, text);
            gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, comment, NULL);
            g_free(comment);
        }
        g_free(text);
    }
    /* Fields may exist and yet all be binary, empty or unparsable; the caller then gets NULL, as
       for a file with no fields. */
    if (gst_tag_list_is_empty(tags)) {
        gst_tag_list_unref(tags);
        return NULL;
    }
    return tags;
}

/* A list of several values (two artists) becomes one field, as the
 * formats that know one value per name write them. */
static gchar* joined_strings(const GstTagList* tags, const char* tag) {
    const guint size = gst_tag_list_get_tag_size(tags, tag);
    if (size == 0) return NULL;
    GString* joined = g_string_new(NULL);
    for (guint i = 0; i < size; ++i) {
        const gchar* value = NULL;
        if (!gst_tag_list_peek_string_index(tags, tag, i, &value) || value == NULL || *value == '\0')
            continue;
        /* The separator depends on what has been written, not on the index, so the values "A", ""
           and "B" give "A, B". */
        if (joined->len > 0) g_string_append(joined, ", ");
        g_string_append(joined, value);
    }
    if (joined->len == 0) {
        g_string_free(joined, TRUE);
        return NULL;
    }
    return g_string_free(joined, FALSE);
}

/* The date-time tag wins and keeps its own precision, so "2000-05" is written as such. The plain
   date is a fallback, tried when there is no date-time with a year, and gives the year alone: 17
   May 2000 becomes "2000". */
static gchar* year_text(const GstTagList* tags) {
    GstDateTime* when = NULL;
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when) && when != NULL) {
        gchar* text = gst_date_time_has_year(when) ? gst_date_time_to_iso8601_string(when) : NULL;
        gst_date_time_unref(when);
        if (text != NULL) return text;
    }
    GDate* date = NULL;
    if (gst_tag_list_get_date(tags, GST_TAG_DATE, &date) && date != NULL) {
        gchar* text = g_date_valid(date) ? g_strdup_printf("%04u", (guint)g_date_get_year(date))
                                         : NULL;
        g_date_free(date);
        return text;
    }
    return NULL;
}

/* Inverse of add_track(): 3 and 12 give "3/12", 3 alone gives "3". A count without a track number
   is not written, since the field has no form for it. */
static gchar* track_text(const GstTagList* tags) {
    guint number = 0;
    if (!gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &number) || number == 0) return NULL;
    guint count = 0;
    if (gst_tag_list_get_uint(tags, GST_TAG_TRACK_COUNT, &count) && count > 0)
        return g_strdup_printf("%u/%u", number, count);
    return g_strdup_printf("%u", number);
}

/* Takes ownership of `value` but copies `name`, so table constants and temporary names can both be
   passed. A NULL value adds nothing, which lets callers pass a helper's result on unchecked. */
static void append_field(GArray* fields, const char* name, gchar* value) {
    if (value == NULL) return;
    GstVlxTagField field = {g_strdup(name), value};
    g_array_append_val(fields, field);
}

static void append_text_fields(GArray* fields, const GstTagList* tags, const TextField* table,
                               gsize count) {
    for (gsize i = 0; i < count; ++i)
        append_field(fields, table[i].field, joined_strings(tags, table[i].tag));
}

/* Extended comments "name=value" whose name is no field of the table go
 * back under their own name; the rest would shadow a standard field. */
static void append_extended_comments(GArray* fields, const GstTagList* tags) {
    const guint size = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint i = 0; i < size; ++i) {
        const gchar* comment = NULL;
        if (!gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &comment) ||
            comment == NULL)
            continue;
        const char* equals = strchr(comment, '=');
        /* Needs a name and a value around the first "=", so "=x" and "x=" are skipped. Later signs
           belong to the value: "a=b=c" is the field "a" with the text "b=c". */
        if (equals == NULL || equals == comment || equals[1] == '\0') continue;
        gchar* name = g_strndup(comment, (gsize)(equals - comment));
        const gboolean standard = text_tag_of(name) != NULL ||
                                  g_ascii_strcasecmp(name, FIELD_YEAR) == 0 ||
                                  g_ascii_strcasecmp(name, FIELD_TRACK) == 0;
        if (!standard) append_field(fields, name, g_strdup(equals + 1));
        g_free(name);
    }
}

guint gstvlx_tags_to_fields(const GstTagList* tags, GstVlxTagField** fields) {
    GArray* list = g_array_new(FALSE, FALSE, sizeof(GstVlxTagField));
    if (tags != NULL) {
        append_text_fields(list, tags, TEXT_FIELDS_BEFORE_YEAR, G_N_ELEMENTS(TEXT_FIELDS_BEFORE_YEAR));
        append_field(list, FIELD_YEAR, year_text(tags));
        append_field(list, FIELD_TRACK, track_text(tags));
        append_text_fields(list, tags, TEXT_FIELDS_AFTER_TRACK, G_N_ELEMENTS(TEXT_FIELDS_AFTER_TRACK));
        append_extended_comments(list, tags);
    }
    /* The length must be read before g_array_free(), which frees the GArray itself and hands its
       element storage to the caller. */
    const guint count = list->len;
    *fields = (GstVlxTagField*)(void*)g_array_free(list, FALSE);
    return count;
}

/* `count` must be the one returned with the array, as the elements carry no end mark. NULL is
   accepted, which an array without elements may be. */
void gstvlx_tags_free_fields(GstVlxTagField* fields, guint count) {
    if (fields == NULL) return;
    for (guint i = 0; i < count; ++i) {
        g_free(fields[i].name);
        g_free(fields[i].value);
    }
    g_free(fields);
}
