// Random project names: eight word lists, six templates, a 64-bit xorshift generator.
#include "files/namegen.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/bklog.h"

namespace {

// pick() draws modulo a list's length, so adding, removing or moving a word changes which names a
// given generator state yields.
constexpr const char* kNouns[] = {
    "Heart", "Fire", "River", "Ocean", "Mountain", "Desert", "Highway", "Street", "City", "Garden", "Window",
    "Mirror", "Shadow", "Ghost", "Stranger", "Lover", "Dream", "Daydream", "Memory", "Promise", "Secret",
    "Season", "Summer", "Winter", "Morning", "Evening", "Midnight", "Sunrise", "Sunset", "Horizon", "Moon",
    "Sun", "Star", "Comet", "Planet", "Satellite", "Signal", "Static", "Echo", "Pulse", "Rhythm", "Melody",
    "Song", "Chorus", "Anthem", "Lullaby", "Ballad", "Groove", "Engine", "Machine", "Motor", "Wire", "Radio",
    "Telephone", "Letter", "Postcard", "Photograph", "Picture", "Painting", "Canvas", "Diamond", "Pearl",
    "Crown", "Throne", "Kingdom", "Empire", "Island", "Harbor", "Lighthouse", "Bridge", "Tunnel", "Station",
    "Train", "Airplane", "Rocket", "Ship", "Sail", "Anchor", "Compass", "Map", "Storm", "Thunder",
    "Lightning", "Rain", "Snow", "Wind", "Breeze", "Fog", "Smoke", "Ashes", "Ember", "Flame", "Spark",
    "Candle", "Lantern", "Light", "Wave", "Tide", "Undertow", "Current", "Stream", "Waterfall", "Rose",
    "Lily", "Orchid", "Forest", "Meadow", "Valley", "Canyon", "Cliff", "Shore", "Beach", "Paradise", "Heaven",
    "Wonderland", "Labyrinth", "Maze", "Puzzle", "Riddle", "Mystery", "Gravity", "Velocity", "Silence",
    "Noise", "Fever", "Hunger", "Thirst", "Wildfire", "Heartbeat", "Lifeline", "Daylight", "Moonlight",
    "Starlight", "Twilight", "Sunshine", "Afterglow", "Skyline", "Rooftop", "Alley", "Avenue", "Boulevard",
    "Parade", "Carnival", "Circus", "Holiday", "Weekend", "Getaway", "Escape", "Journey", "Voyage", "Exit",
    "Homecoming", "Reverie", "Mirage", "Illusion", "Paradox", "Rebel", "Runaway", "Outsider", "Drifter",
};
constexpr const char* kPlurals[] = {
    "Hearts", "Ghosts", "Shadows", "Strangers", "Lovers", "Dreams", "Memories", "Promises", "Secrets",
    "Seasons", "Stars", "Comets", "Planets", "Signals", "Echoes", "Waves", "Rivers", "Oceans", "Mountains",
    "Streets", "Cities", "Gardens", "Windows", "Mirrors", "Diamonds", "Pearls", "Crowns", "Kingdoms",
    "Islands", "Bridges", "Tunnels", "Trains", "Rockets", "Ships", "Anchors", "Maps", "Storms", "Clouds",
    "Flames", "Sparks", "Candles", "Lanterns", "Lights", "Roses", "Lilies", "Wolves", "Lions", "Tigers",
    "Horses", "Birds", "Ravens", "Doves", "Butterflies", "Fireflies", "Angels", "Demons", "Saints", "Sinners",
    "Kings", "Queens", "Thieves", "Rebels", "Runaways", "Outsiders", "Drifters", "Dancers", "Machines",
    "Engines", "Radios", "Letters", "Postcards", "Photographs", "Colors", "Voices", "Footsteps", "Heartbeats",
    "Daydreams", "Fireworks", "Sirens", "Bells",
};
constexpr const char* kAdjectives[] = {
    "Velvet", "Golden", "Silver", "Hollow", "Broken", "Quiet", "Electric", "Neon", "Faded", "Wild", "Lonely",
    "Distant", "Burning", "Frozen", "Silent", "Bitter", "Sweet", "Restless", "Endless", "Secret", "Paper",
    "Glass", "Crystal", "Midnight", "Summer", "Winter", "Autumn", "Sunday", "Lazy", "Heavy", "Gentle",
    "Fragile", "Little", "Lost", "Last", "First", "Final", "Hidden", "Open", "Empty", "Strange", "Perfect",
    "Simple", "Slow", "Fast", "Late", "Early", "Bright", "Dark", "Pale", "Blue", "Red", "Green", "Black",
    "White", "Grey", "Violet", "Amber", "Scarlet", "Crimson", "Cold", "Warm", "Bleeding", "Shining",
    "Falling", "Rising", "Running", "Sleeping", "Dancing", "Drifting", "Wandering", "Glowing", "Fading",
    "Forgotten", "Borrowed", "Stolen", "Painted", "Twisted", "Tangled", "Shattered", "Gilded", "Rusty",
    "Dusty", "Salty", "Smoky", "Misty", "Stormy", "Sunny", "Rainy", "Cloudy", "Starry", "Lucky", "Crazy",
    "Holy", "Easy", "Honest", "Brave", "Proud", "Tender", "Sacred", "Savage", "Mellow", "Lucid", "Hazy",
    "Static", "Analog", "Cosmic", "Lunar", "Solar", "Urban", "Northern", "Southern", "Eastern", "Western",
    "Ancient", "Modern", "Future", "Royal", "Hungry", "Sleepless", "Weightless", "Fearless", "Careless",
    "Wicked", "Nameless", "Timeless",
};
// Must keep at least 24 entries: candidate() also indexes it directly with h % 24, and a shorter
// list would be read past its end.
constexpr const char* kGerunds[] = {
    "Chasing", "Following", "Finding", "Losing", "Holding", "Breaking", "Burning", "Catching", "Riding",
    "Crossing", "Painting", "Touching", "Feeling", "Leaving", "Fighting", "Shaking", "Raising", "Facing",
    "Counting", "Burying", "Stealing", "Waking", "Lighting", "Calling",
};
// Reached only through h % 24, so a 25th verb would never be drawn, and with fewer than 24 the
// index would run past the end.
constexpr const char* kVerbs[] = {
    "Chase", "Follow", "Find", "Lose", "Hold", "Break", "Burn", "Catch", "Ride", "Cross", "Paint", "Touch",
    "Feel", "Leave", "Fight", "Shake", "Raise", "Face", "Count", "Bury", "Steal", "Wake", "Light", "Call",
};
constexpr const char* kObjects[] = {
    "Sun", "Moon", "Stars", "Sky", "Light", "Fire", "Flame", "Storm", "Rain", "Wind", "Wave", "Tide", "River",
    "Ocean", "Road", "Highway", "Line", "Border", "Bridge", "Night", "Dawn", "Sunrise", "Sunset", "Horizon",
    "Silence", "Feeling", "Dream", "Ghost", "Shadow", "Signal", "Beat", "Rhythm", "Thunder", "Lightning",
    "City", "Crown", "Diamond", "Heart", "Mirror", "Clock",
};
constexpr const char* kHeads[] = {
    "Ghosts", "Echoes", "Shadows", "Days", "Nights", "Songs", "Children", "Kings", "Queens", "Prisoners",
    "Ruins", "Rivers", "Streets", "Tales", "Letters", "Dreams", "City", "Kingdom", "Heart", "Edge", "End",
    "Sound", "Colors", "Taste", "Garden", "Island", "Temple", "Sea", "House", "Age", "Queen", "Lord",
};
constexpr const char* kTails[] = {
    "Summer", "Winter", "Spring", "Autumn", "Midnight", "Yesterday", "Tomorrow", "Tonight", "Sunday",
    "Monday", "Friday", "Saturday", "December", "June", "July", "May", "Gold", "Silver", "Glass", "Stone",
    "Paper", "Smoke", "Fire", "Water", "Steel", "Velvet", "Neon", "Chrome", "Light", "Love", "Youth",
    "Freedom", "Silence", "Thunder", "Rain", "Dust", "Ashes", "Dreams", "Ghosts", "Stars", "Heaven",
    "Paradise", "Desire", "Wonder", "Gravity", "Tides", "Echoes", "Shadows",
};

template <size_t N>
const char* pick(const char* const (&list)[N]) {
  return list[namegen_draw(N)];
}

// Candidates are built in the 64-byte buffer, wider than a name may be, so that one that is too
// long can be measured whole and dropped instead of being cut to 20.
constexpr size_t kMaxName = 20, kFormatBytes = 64;
constexpr int kB3 = 14, kShift = 49;

namegen_stock stock{};
std::atomic<bool> installed{false}, verbose{false}, b3_consumed{false};
// -1 matches neither SHIFT state, so the first SHIFT event counts as a change whichever way it
// goes.
std::atomic<int> shift_seen{-1};
// Read when the posted label call runs, not when it is posted, so the label follows the latest
// state.
std::atomic<int> shift_now{0};
std::atomic<uint64_t> state{0};
char previous[kMaxName + 1];

uint64_t clock_seed() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_nsec) ^ 0x9E3779B97F4A7C15ull ^ (uint64_t(ts.tv_sec) * 1000000007ull);
}

// One candidate in the Part's draw order (every choice its own draw).
void candidate(char* out) {
  // d sets the length of the name: 0 to 24 gives one word, 25 to 74 two words, 75 to 99 three.
  uint32_t d = namegen_draw(100);
  if (d < 25) {
    snprintf(out, kFormatBytes, "%s", namegen_draw(4) == 0 ? pick(kPlurals) : pick(kNouns));
    return;
  }
  if (d < 75) {
    // Shares within two-word names: 55 in 100 adjective and noun, 15 adjective and plural, 10
    // "The" and noun, 5 "The" and plural, 15 gerund and plural.
    uint32_t g = namegen_draw(100);
    if (g < 55) {
      // Drawn in a statement of its own because C++ does not fix the order in which call arguments
      // are evaluated; with both picks in the call, one state could give different names on
      // different compilers.
      const char* a = pick(kAdjectives);
      snprintf(out, kFormatBytes, "%s %s", a, pick(kNouns));
    } else if (g < 70) {
      const char* a = pick(kAdjectives);
      snprintf(out, kFormatBytes, "%s %s", a, pick(kPlurals));
    } else if (g < 80) {
      snprintf(out, kFormatBytes, "The %s", pick(kNouns));
    } else if (g < 85) {
      snprintf(out, kFormatBytes, "The %s", pick(kPlurals));
    } else {
      const char* a = pick(kGerunds);
      snprintf(out, kFormatBytes, "%s %s", a, pick(kPlurals));
    }
    return;
  }
  uint32_t e = namegen_draw(100);
  // Taken before the branch is chosen, so a three-word name spends this draw even where h goes
  // unused; moving it into the branches that use it would shift the draws that follow in the
  // others.
  uint32_t h = namegen_draw(0);
  if (e < 35) {
    const char* a = pick(kAdjectives);
    snprintf(out, kFormatBytes, "The %s %s", a, pick(kNouns));
  } else if (e < 55) {
    // With h = 50 the index is 50 % 24 = 2, so the verb is "Find"; the same h in the next branch
    // gives "Finding".
    snprintf(out, kFormatBytes, "%s the %s", kVerbs[h % 24], pick(kObjects));
  } else if (e < 70) {
    snprintf(out, kFormatBytes, "%s the %s", kGerunds[h % 24], pick(kObjects));
  } else {
    const char* a = pick(kHeads);
    snprintf(out, kFormatBytes, "%s of %s", a, pick(kTails));
  }
}

}  // namespace

// Advances a 64-bit xorshift state and returns the upper half of its product with an odd constant,
// where the bits are better mixed. The state kept is the one before the multiplication.
uint32_t namegen_draw(uint32_t n) {
  uint64_t x = state.load(std::memory_order_relaxed);
  // Seeds on first use or after the state was set to 0. The shifts below are reversible, so a
  // nonzero state never turns into 0 and a running sequence is not reseeded.
  if (x == 0) x = stock.clock_seed ? stock.clock_seed() : clock_seed();
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  state.store(x, std::memory_order_relaxed);
  uint32_t r = uint32_t((x * 0x2545F4914F6CDD1Dull) >> 32);
  // Also keeps n = 0 away from the division. Otherwise the result lies in 0 to n - 1.
  return n ? r % n : r;
}

// Clearing previous makes the sequence depend on the state alone; otherwise an earlier name could
// cause the first candidate to be dropped, and the same state would give other names.
void namegen_set_state(uint64_t s) {
  state.store(s);
  previous[0] = 0;
}
uint64_t namegen_state() { return state.load(); }

void namegen_make(char* buf, size_t size) {
  if (!buf || size == 0) return;
  char name[kFormatBytes];
  // Draws whole new candidates until one fits and differs from the last. "The Weightless
  // Photograph" has 25 characters and is dropped; "Velvet Heart" has 12 and passes.
  do candidate(name);
  while (strlen(name) > kMaxName || !strcmp(name, previous));
  // The loop has bounded the length to 20, so the text and its end fit the 21 bytes. previous
  // keeps the full name even if a small buf cuts the copy below.
  memcpy(previous, name, strlen(name) + 1);
  snprintf(buf, size, "%s", name);
}

void namegen_use(const namegen_stock& s, int verbose_on) {
  stock = s;
  verbose.store(verbose_on != 0);
  // Set last: namegen_note() ignores events until it sees this flag, and by then the stock calls
  // are in place.
  installed.store(true);
}

void namegen_label(void*) {
  uintptr_t screen = stock.save_object ? stock.save_object() : 0;
  if (screen && stock.set_label) stock.set_label(screen, shift_now.load() ? "Random" : "Do It!");
}

void namegen_fill(void*) {
  uintptr_t screen = stock.save_object ? stock.save_object() : 0;
  // The screen is checked again here, because it can close between the key press and the moment
  // the UI thread runs this.
  if (!screen || !stock.save_active || !stock.save_active() || !stock.set_name) return;
  char name[kMaxName + 1];
  namegen_make(name, sizeof name);
  stock.set_name(screen, name);
  if (verbose.load()) bkn_log("namegen: \"%s\" tid=%ld\n", name, long(syscall(SYS_gettid)));
}

int namegen_note(int button, int pressed, int third) {
  if (!installed.load()) return 0;
  // A release answers for its press, not for the present SHIFT state: letting go of SHIFT first
  // still gives a consumed release. The exchange clears the mark for the next click.
  if (button == kB3 && !pressed) return b3_consumed.exchange(false) ? 1 : 0;
  if (button == kB3) {
    if (!third || !stock.save_active || !stock.save_active()) return 0;
    if (stock.note_repeat_shown && stock.note_repeat_shown()) return 0;
    if (stock.question_up && stock.question_up()) return 0;
    stock.post(namegen_fill);
    b3_consumed.store(true);
    return 1;
  }
  if (button == kShift) {
    int now = third ? 1 : 0;
    shift_now.store(now);
    // The exchange records the state even without a screen, and repeated events with an unchanged
    // state post nothing.
    if (shift_seen.exchange(now) != now && stock.save_object && stock.save_object()) stock.post(namegen_label);
  }
  return 0;
}
