/* The fields of a compressed file's tag as GStreamer tags, both ways. */
#ifndef GSTVLX_TAGS_H
#define GSTVLX_TAGS_H

#include <gst/gst.h>
#include <vlx.h>

G_BEGIN_DECLS

/* The fields of `file`'s tag (an ORQ tag or the fields of an ID3v1 block)
 * as a new tag list of the stream scope: Title, Artist, Album, Comment,
 * Genre, Composer and "Album Artist" under their standard tags, Year as
 * the date-time, Track ("3" or "3/12") as track number and count; names
 * are matched ignoring case. Any other text field becomes an extended
 * comment "name=value". NULL when the file has no fields. */
GstTagList* gstvlx_tags_from_file(vlx_file* file);

/* One tag field the encoder writes: a field name and its text. */
typedef struct GstVlxTagField {
    gchar* name;
    gchar* value;
} GstVlxTagField;

/* The fields that `tags` gives, in a fixed order (Title, Artist, Album,
 * Year, Track, Genre, Comment, Composer, Album Artist, then the extended
 * comments of the form "name=value" in their order), so that the same tags
 * always give the same bytes. Returns the count; `*fields` is a new array to
 * free with gstvlx_tags_free_fields(). */
guint gstvlx_tags_to_fields(const GstTagList* tags, GstVlxTagField** fields);
void gstvlx_tags_free_fields(GstVlxTagField* fields, guint count);

G_END_DECLS

#endif
