#!/usr/bin/env python3
"""The random project names, written again from their description: for each state given on the
command line, the names made one after another from it (one name a line, a blank line after each
state's names). Usage: namegen_ref.py COUNT STATE..."""
import sys

M64 = (1 << 64) - 1

NOUNS = (
    "Heart", "Fire", "River", "Ocean", "Mountain", "Desert", "Highway", "Street", "City", "Garden",
    "Window", "Mirror", "Shadow", "Ghost", "Stranger", "Lover", "Dream", "Daydream", "Memory",
    "Promise", "Secret", "Season", "Summer", "Winter", "Morning", "Evening", "Midnight", "Sunrise",
    "Sunset", "Horizon", "Moon", "Sun", "Star", "Comet", "Planet", "Satellite", "Signal", "Static",
    "Echo", "Pulse", "Rhythm", "Melody", "Song", "Chorus", "Anthem", "Lullaby", "Ballad", "Groove",
    "Engine", "Machine", "Motor", "Wire", "Radio", "Telephone", "Letter", "Postcard", "Photograph",
    "Picture", "Painting", "Canvas", "Diamond", "Pearl", "Crown", "Throne", "Kingdom", "Empire",
    "Island", "Harbor", "Lighthouse", "Bridge", "Tunnel", "Station", "Train", "Airplane", "Rocket",
    "Ship", "Sail", "Anchor", "Compass", "Map", "Storm", "Thunder", "Lightning", "Rain", "Snow",
    "Wind", "Breeze", "Fog", "Smoke", "Ashes", "Ember", "Flame", "Spark", "Candle", "Lantern",
    "Light", "Wave", "Tide", "Undertow", "Current", "Stream", "Waterfall", "Rose", "Lily", "Orchid",
    "Forest", "Meadow", "Valley", "Canyon", "Cliff", "Shore", "Beach", "Paradise", "Heaven",
    "Wonderland", "Labyrinth", "Maze", "Puzzle", "Riddle", "Mystery", "Gravity", "Velocity",
    "Silence", "Noise", "Fever", "Hunger", "Thirst", "Wildfire", "Heartbeat", "Lifeline",
    "Daylight", "Moonlight", "Starlight", "Twilight", "Sunshine", "Afterglow", "Skyline", "Rooftop",
    "Alley", "Avenue", "Boulevard", "Parade", "Carnival", "Circus", "Holiday", "Weekend", "Getaway",
    "Escape", "Journey", "Voyage", "Exit", "Homecoming", "Reverie", "Mirage", "Illusion", "Paradox",
    "Rebel", "Runaway", "Outsider", "Drifter",
)
PLURALS = (
    "Hearts", "Ghosts", "Shadows", "Strangers", "Lovers", "Dreams", "Memories", "Promises",
    "Secrets", "Seasons", "Stars", "Comets", "Planets", "Signals", "Echoes", "Waves", "Rivers",
    "Oceans", "Mountains", "Streets", "Cities", "Gardens", "Windows", "Mirrors", "Diamonds",
    "Pearls", "Crowns", "Kingdoms", "Islands", "Bridges", "Tunnels", "Trains", "Rockets", "Ships",
    "Anchors", "Maps", "Storms", "Clouds", "Flames", "Sparks", "Candles", "Lanterns", "Lights",
    "Roses", "Lilies", "Wolves", "Lions", "Tigers", "Horses", "Birds", "Ravens", "Doves",
    "Butterflies", "Fireflies", "Angels", "Demons", "Saints", "Sinners", "Kings", "Queens",
    "Thieves", "Rebels", "Runaways", "Outsiders", "Drifters", "Dancers", "Machines", "Engines",
    "Radios", "Letters", "Postcards", "Photographs", "Colors", "Voices", "Footsteps", "Heartbeats",
    "Daydreams", "Fireworks", "Sirens", "Bells",
)
ADJECTIVES = (
    "Velvet", "Golden", "Silver", "Hollow", "Broken", "Quiet", "Electric", "Neon", "Faded", "Wild",
    "Lonely", "Distant", "Burning", "Frozen", "Silent", "Bitter", "Sweet", "Restless", "Endless",
    "Secret", "Paper", "Glass", "Crystal", "Midnight", "Summer", "Winter", "Autumn", "Sunday",
    "Lazy", "Heavy", "Gentle", "Fragile", "Little", "Lost", "Last", "First", "Final", "Hidden",
    "Open", "Empty", "Strange", "Perfect", "Simple", "Slow", "Fast", "Late", "Early", "Bright",
    "Dark", "Pale", "Blue", "Red", "Green", "Black", "White", "Grey", "Violet", "Amber", "Scarlet",
    "Crimson", "Cold", "Warm", "Bleeding", "Shining", "Falling", "Rising", "Running", "Sleeping",
    "Dancing", "Drifting", "Wandering", "Glowing", "Fading", "Forgotten", "Borrowed", "Stolen",
    "Painted", "Twisted", "Tangled", "Shattered", "Gilded", "Rusty", "Dusty", "Salty", "Smoky",
    "Misty", "Stormy", "Sunny", "Rainy", "Cloudy", "Starry", "Lucky", "Crazy", "Holy", "Easy",
    "Honest", "Brave", "Proud", "Tender", "Sacred", "Savage", "Mellow", "Lucid", "Hazy", "Static",
    "Analog", "Cosmic", "Lunar", "Solar", "Urban", "Northern", "Southern", "Eastern", "Western",
    "Ancient", "Modern", "Future", "Royal", "Hungry", "Sleepless", "Weightless", "Fearless",
    "Careless", "Wicked", "Nameless", "Timeless",
)
GERUNDS = (
    "Chasing", "Following", "Finding", "Losing", "Holding", "Breaking", "Burning", "Catching",
    "Riding", "Crossing", "Painting", "Touching", "Feeling", "Leaving", "Fighting", "Shaking",
    "Raising", "Facing", "Counting", "Burying", "Stealing", "Waking", "Lighting", "Calling",
)
VERBS = (
    "Chase", "Follow", "Find", "Lose", "Hold", "Break", "Burn", "Catch", "Ride", "Cross", "Paint",
    "Touch", "Feel", "Leave", "Fight", "Shake", "Raise", "Face", "Count", "Bury", "Steal", "Wake",
    "Light", "Call",
)
OBJECTS = (
    "Sun", "Moon", "Stars", "Sky", "Light", "Fire", "Flame", "Storm", "Rain", "Wind", "Wave",
    "Tide", "River", "Ocean", "Road", "Highway", "Line", "Border", "Bridge", "Night", "Dawn",
    "Sunrise", "Sunset", "Horizon", "Silence", "Feeling", "Dream", "Ghost", "Shadow", "Signal",
    "Beat", "Rhythm", "Thunder", "Lightning", "City", "Crown", "Diamond", "Heart", "Mirror",
    "Clock",
)
HEADS = (
    "Ghosts", "Echoes", "Shadows", "Days", "Nights", "Songs", "Children", "Kings", "Queens",
    "Prisoners", "Ruins", "Rivers", "Streets", "Tales", "Letters", "Dreams", "City", "Kingdom",
    "Heart", "Edge", "End", "Sound", "Colors", "Taste", "Garden", "Island", "Temple", "Sea",
    "House", "Age", "Queen", "Lord",
)
TAILS = (
    "Summer", "Winter", "Spring", "Autumn", "Midnight", "Yesterday", "Tomorrow", "Tonight",
    "Sunday", "Monday", "Friday", "Saturday", "December", "June", "July", "May", "Gold", "Silver",
    "Glass", "Stone", "Paper", "Smoke", "Fire", "Water", "Steel", "Velvet", "Neon", "Chrome",
    "Light", "Love", "Youth", "Freedom", "Silence", "Thunder", "Rain", "Dust", "Ashes", "Dreams",
    "Ghosts", "Stars", "Heaven", "Paradise", "Desire", "Wonder", "Gravity", "Tides", "Echoes",
    "Shadows",
)


class Gen:
    def __init__(self, state):
        self.x = state
        self.previous = ""

    def r(self, n=None):
        x = self.x
        x ^= x >> 12
        x = (x ^ (x << 25)) & M64
        x ^= x >> 27
        self.x = x
        v = ((x * 0x2545F4914F6CDD1D) & M64) >> 32
        return v if n is None else v % n

    def pick(self, words):
        return words[self.r(len(words))]

    def candidate(self):
        d = self.r(100)
        if d < 25:
            return self.pick(PLURALS) if self.r(4) == 0 else self.pick(NOUNS)
        if d < 75:
            g = self.r(100)
            if g < 55:
                a = self.pick(ADJECTIVES)
                return f"{a} {self.pick(NOUNS)}"
            if g < 70:
                a = self.pick(ADJECTIVES)
                return f"{a} {self.pick(PLURALS)}"
            if g < 80:
                return f"The {self.pick(NOUNS)}"
            if g < 85:
                return f"The {self.pick(PLURALS)}"
            a = self.pick(GERUNDS)
            return f"{a} {self.pick(PLURALS)}"
        e = self.r(100)
        h = self.r()
        if e < 35:
            a = self.pick(ADJECTIVES)
            return f"The {a} {self.pick(NOUNS)}"
        if e < 55:
            return f"{VERBS[h % 24]} the {self.pick(OBJECTS)}"
        if e < 70:
            return f"{GERUNDS[h % 24]} the {self.pick(OBJECTS)}"
        a = self.pick(HEADS)
        return f"{a} of {self.pick(TAILS)}"

    def name(self):
        while True:
            n = self.candidate()
            if len(n) <= 20 and n != self.previous:
                self.previous = n
                return n


def main():
    count = int(sys.argv[1])
    for state in sys.argv[2:]:
        g = Gen(int(state, 0))
        for _ in range(count):
            print(g.name())
        print()


if __name__ == "__main__":
    main()
