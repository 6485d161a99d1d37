/*
 * Translates between ID3v1 genre bytes and names through one array in which a name's position is
 * its byte. GetGenreName indexes the array and FindGenreIndex scans it, so inserting or reordering
 * names would change what bytes already stored in files mean.
 */
#include "tag/genre_table.h"

#include <strings.h>

namespace {

// Entries 0-79 are the original ID3v1 list, 80-147 its common extension.
const char* const GENRE_NAMES[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
    "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk",
    "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club House",
    "Hardcore", "Terror", "Indie", "BritPop", "Black Punk", "Polsk Punk", "Beat",
    "Christian Gangsta", "Heavy Metal", "Black Metal", "Crossover", "Contemporary C",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop",
};

// The array takes its length from its initializer, so a name added or dropped, or two literals
// merged by a missing comma, stops the build here instead of shifting the bound both functions
// rely on.
static_assert(sizeof(GENRE_NAMES) / sizeof(GENRE_NAMES[0]) == GENRE_COUNT,
              "the genre table has one name per genre byte below GENRE_COUNT");

}  // namespace

const char* GetGenreName(int32_t index) {
    // Bytes 148 to 255 end up here. The returned text is not in the table, so FindGenreIndex turns
    // it into 255: a byte of 200 does not survive a round trip.
    if (index < 0 || index >= GENRE_COUNT) {
        return "Undefined";
    }
    return GENRE_NAMES[index];
}

uint8_t FindGenreIndex(const char* name) {
    if (name == nullptr) {
        return GENRE_NONE;
    }
    for (int32_t i = 0; i < GENRE_COUNT; ++i) {
        // Whole names are compared, so "rock" gives 17 and is not matched by "Classic Rock" at 1.
        if (strcasecmp(name, GENRE_NAMES[i]) == 0) {
            // The cast loses nothing, as the highest index is 147, which also keeps matches
            // distinct from GENRE_NONE.
            return static_cast<uint8_t>(i);
        }
    }
    return GENRE_NONE;
}
