// The dictionary of guide text's word codes: three pages of 256 words
// (general words, then mostly proper names and numbers) and the 252
// fragments of the one-byte codes 4..255.
#include "satellite/guide/apgtext.h"

namespace {

// Page 0, the general words. The position is the code: ApgDictionaryWord(0, 0) gives "'90s", index
// 11 gives "American", index 12 gives "Amazing", and the last, 255, gives "One". The order is only
// roughly alphabetical, as those two neighbours show, so a binary search would miss words, and
// sorting the table or inserting into it would change the meaning of every code behind the change.
// Replace a word only in its own place. Too many initializers would not compile, but one too few
// would compile and leave a null pointer in the last slot.
const char* const kPage0[256] = {
    "'90s", "Academy", "Action", "Adventure", "African", "After", "Again", "Age", "Air", "All", "Alone", "American",
    "Amazing", "An", "And", "Animal", "Animals", "Another", "Anything", "Art", "Arts", "At", "Attack", "Awards",
    "Baby", "Back", "Bad", "Ball", "Band", "Bar", "Baseball", "Basketball", "Battle", "Be", "Beach", "Beast",
    "Beauty", "Before", "Behind", "Best", "Between", "Beyond", "Big", "Bill", "Black", "Blood", "Blue", "Body",
    "Book", "Born", "Boss", "Bowl", "Box", "Boy", "Boys", "Brother", "Brothers", "Business", "But", "By", "Call",
    "Camp", "Can", "Car", "Case", "Castle", "Cat", "Challenge", "Champions", "Championship", "Change", "Chase",
    "Child", "Children", "Christmas", "Circle", "City", "Classic", "Club", "Coast", "College", "Comedy", "Cook",
    "Country", "Court", "Crime", "Cup", "Dad", "Dance", "Dark", "Date", "Daughter", "Day", "Days", "Dead", "Deadly",
    "Death", "Deep", "Detective", "Devil", "Diary", "Did", "Dinner", "Do", "Doctor", "Dog", "Dogs", "Down", "Dream",
    "Dreams", "Earth", "East", "Edition", "Empire", "End", "Escape", "Evening", "Every", "Everything", "Extreme",
    "Eye", "Eyes", "Face", "Factor", "Fall", "Family", "Fantasy", "Fast", "Father", "Fear", "Festival", "Fight",
    "Files", "Final", "Fire", "First", "Fish", "Fishing", "Five", "Flight", "Football", "For", "Force", "Forever",
    "Free", "Friday", "Friends", "From", "Fun", "Game", "Games", "Garden", "Get", "Ghost", "Girl", "Girls", "Go",
    "Gold", "Golden", "Good", "Great", "Green", "Guide", "Guy", "Hall", "Happy", "Hard", "Have", "He", "Heart",
    "Heaven", "Hell", "Her", "Hero", "Heroes", "High", "Hill", "His", "History", "Hockey", "Holiday", "Home",
    "Horror", "Hot", "Hotel", "Hour", "House", "How", "Hunt", "Hunter", "Ice", "If", "In", "Inside", "Into", "Is",
    "Island", "It", "Journey", "Just", "Kid", "Kids", "Killer", "King", "Kitchen", "Lady", "Last", "Late", "League",
    "Legend", "Legends", "Life", "Light", "Like", "Line", "Little", "Live", "Living", "Long", "Lost", "Love",
    "Made", "Magic", "Man", "Market", "Master", "Me", "Men", "Midnight", "Mission", "Money", "Monster", "Moon",
    "Morning", "Mother", "Movie", "Mr.", "Mrs.", "Murder", "Music", "My", "Mystery", "Name", "Nation", "Nature",
    "New", "News", "Night", "No", "Not", "Now", "Of", "Off", "Old", "On", "One",
};

// Page 1, mostly places, surnames, first names and broadcasting or sports names, grouped by kind
// rather than sorted. Some names of two words are held as their second half alone: "New York"
// needs "New" at page 0, index 245, and "York" at page 1, index 58. A few words stand in both
// pages, such as "Cook" at index 82 of page 0 and index 120 here, or "King" at index 203 there. So
// a code leads to one word, but a word may have more than one code, and a reverse lookup has to
// choose.
const char* const kPage1[256] = {
    "Alaska", "Alabama", "Area", "Land", "Arizona", "Arkansas", "Atlanta", "Austin", "Baltimore", "Boston",
    "Brooklyn", "Buffalo", "California", "Canada", "Carolina", "Charlotte", "Chicago", "Cincinnati", "Cleveland",
    "Colorado", "Columbus", "Connecticut", "Dakota", "Dallas", "Delaware", "Denver", "Detroit", "Florida",
    "Georgia", "Hawaii", "Houston", "Idaho", "Illinois", "Indiana", "Indianapolis", "Iowa", "Jacksonville",
    "Kansas", "Kentucky", "Louisiana", "Maine", "Maryland", "Massachusetts", "Memphis", "Miami", "Michigan",
    "Milwaukee", "Minnesota", "Mississippi", "Missouri", "Montana", "Nashville", "Nebraska", "Nevada", "Hampshire",
    "Jersey", "Mexico", "Orleans", "York", "Oakland", "Ohio", "Oklahoma", "Oregon", "Orlando", "Pennsylvania",
    "Philadelphia", "Phoenix", "Pittsburgh", "Portland", "Rhode", "Sacramento", "Salt", "Antonio", "Diego",
    "Francisco", "Seattle", "Tampa", "Tennessee", "Texas", "Utah", "Vermont", "Virginia", "Washington", "Wisconsin",
    "Wyoming", "Africa", "America", "Asia", "Australia", "Britain", "China", "Egypt", "England", "Europe", "France",
    "Germany", "India", "Ireland", "Israel", "Italy", "Japan", "Korea", "London", "Paris", "Rome", "Russia",
    "Scotland", "Spain", "Tokyo", "Vietnam", "Adams", "Allen", "Anderson", "Baker", "Bell", "Brown", "Campbell",
    "Carter", "Clark", "Collins", "Cook", "Cooper", "Davis", "Edwards", "Evans", "Garcia", "Green", "Hall",
    "Harris", "Hernandez", "Hill", "Jackson", "James", "Johnson", "Jones", "Kelly", "Kennedy", "King", "Lee",
    "Lewis", "Lincoln", "Lopez", "Martin", "Martinez", "Miller", "Mitchell", "Moore", "Morgan", "Morris", "Murphy",
    "Nelson", "Parker", "Perez", "Phillips", "Roberts", "Robinson", "Rodriguez", "Rogers", "Scott", "Smith",
    "Stewart", "Taylor", "Thomas", "Thompson", "Turner", "Walker", "White", "Williams", "Wilson", "Wright", "Young",
    "Alice", "Andrew", "Anna", "Barbara", "Ben", "Betty", "Bob", "Bruce", "Charles", "Charlie", "Chris", "Dan",
    "Daniel", "David", "Donald", "Edward", "Elizabeth", "Frank", "George", "Grace", "Harry", "Helen", "Henry",
    "Jack", "Jane", "Jason", "Jennifer", "Jim", "Joe", "John", "Joseph", "Kate", "Larry", "Laura", "Linda", "Lisa",
    "Margaret", "Mark", "Mary", "Matt", "Michael", "Mike", "Nancy", "Nick", "Patrick", "Paul", "Peter", "Richard",
    "Robert", "Ruth", "Sam", "Sarah", "Steve", "Susan", "Tom", "Tony", "Walter", "William", "ABC", "CBS", "CNN",
    "ESPN", "HBO", "NBC", "PBS", "Fox", "Disney", "Nickelodeon", "Discovery", "Broadway", "Hollywood", "Vegas",
    "Manhattan", "Pacific", "Atlantic", "Olympic", "NASCAR", "NFL", "NBA", "NHL", "MLB", "NCAA", "PGA", "WWE",
    "Yankees",
};

// Page 2, numbers held as text, in runs that make an index easy to check. Years 1920 to 2039 fill
// indexes 12 to 131, so a year sits at its value less 1908: 1999 is at 91. Ordinals "1st" to
// "100th" follow at 132 to 231, the number plus 131, so "21st" is at 152. Round and common numbers
// run from 232 to 251, and "Part", "Chapter", "Episode" and "Volume" close the page. "2000" occurs
// twice, at index 8 among the round numbers and at 92 among the years.
const char* const kPage2[256] = {
    "300", "400", "500", "600", "700", "800", "900", "1000", "2000", "3000", "5000", "10000", "1920", "1921",
    "1922", "1923", "1924", "1925", "1926", "1927", "1928", "1929", "1930", "1931", "1932", "1933", "1934", "1935",
    "1936", "1937", "1938", "1939", "1940", "1941", "1942", "1943", "1944", "1945", "1946", "1947", "1948", "1949",
    "1950", "1951", "1952", "1953", "1954", "1955", "1956", "1957", "1958", "1959", "1960", "1961", "1962", "1963",
    "1964", "1965", "1966", "1967", "1968", "1969", "1970", "1971", "1972", "1973", "1974", "1975", "1976", "1977",
    "1978", "1979", "1980", "1981", "1982", "1983", "1984", "1985", "1986", "1987", "1988", "1989", "1990", "1991",
    "1992", "1993", "1994", "1995", "1996", "1997", "1998", "1999", "2000", "2001", "2002", "2003", "2004", "2005",
    "2006", "2007", "2008", "2009", "2010", "2011", "2012", "2013", "2014", "2015", "2016", "2017", "2018", "2019",
    "2020", "2021", "2022", "2023", "2024", "2025", "2026", "2027", "2028", "2029", "2030", "2031", "2032", "2033",
    "2034", "2035", "2036", "2037", "2038", "2039", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th",
    "10th", "11th", "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd", "23rd",
    "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st", "32nd", "33rd", "34th", "35th", "36th", "37th",
    "38th", "39th", "40th", "41st", "42nd", "43rd", "44th", "45th", "46th", "47th", "48th", "49th", "50th", "51st",
    "52nd", "53rd", "54th", "55th", "56th", "57th", "58th", "59th", "60th", "61st", "62nd", "63rd", "64th", "65th",
    "66th", "67th", "68th", "69th", "70th", "71st", "72nd", "73rd", "74th", "75th", "76th", "77th", "78th", "79th",
    "80th", "81st", "82nd", "83rd", "84th", "85th", "86th", "87th", "88th", "89th", "90th", "91st", "92nd", "93rd",
    "94th", "95th", "96th", "97th", "98th", "99th", "100th", "100", "200", "10", "11", "12", "15", "20", "24", "25",
    "30", "40", "45", "50", "60", "75", "90", "99", "101", "911", "1001", "Part", "Chapter", "Episode", "Volume",
};

// Indexed by the code less 4, so code 4 is a single space and code 255 is "ay". Runs help in
// checking: digits are codes 13 to 22, capitals 25 to 50, small letters 51 to 76. Spaces are part
// of a fragment and matter: code 10 is a full stop with a space after it, code 220 the full stop
// alone, and code 240 is "of" with a space on both sides. Fragments overlap, so one text has
// several spellings: "the" is code 238, or 77 and 55, or 70, 58 and 55.
const char* const kFragments[252] = {
    " ", "! ", "& ", "'s", ", ", "- ", ". ", ": ", "; ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "? ",
    "...", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti",
    "es", "or", "te", "of", "ed", "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha", "as", "ou", "io",
    "le", "ve", "co", "me", "de", "hi", "ri", "roic", "ne", "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si",
    "om", "ur", "ca", "el", "ta", "la", "ns", "ge", "ly", "ei", "os", "no", "pe", "do", "su", "pa", "ec", "ac",
    "ot", "di", "ol", "tr", "sh", "us", "ai", "ad", "wa", "and", "ing", "ion", "tio", "ent", "ati", "for", "her",
    "ter", "hat", "tha", "ere", "ate", "his", "con", "res", "ver", "all", "ons", "nce", "men", "ith", "ted", "ers",
    "pro", "thi", "wit", "not", "ive", "was", "ect", "rea", "com", "eve", "per", "int", "est", "sta", "cti", "ica",
    "ist", "ear", "ain", "one", "our", "iti", "rat", "ove", "nte", "ste", "ill", "ght", "ome", "ies", "ment",
    "tion", "ness", "ough", "ever", "ight", "ould", "ound", "ther", "here", "with", "able", "ence", "ings", "ance",
    ".", ",", "!", "?", "'", "\"", "(", ")", "-", "/", ":", ";", "&", "$", "#", "%", "+", "='s", "the", "The",
    " of ", " a ", " on ", " at ", "by", " An ", " In ", "On", "ab", "ag", "ak", "am", "ap", "av", "aw", "ay",
};

}  // namespace

// Both arguments are checked before the tables are touched, and being unsigned, a negative value
// passed by a caller becomes a huge one and fails the same test. The pointer refers to a string
// literal: it stays valid for the life of the program and must not be freed or written through.
const char* ApgDictionaryWord(uint32_t page, uint32_t index) {
  static const char* const* const kPages[3] = {kPage0, kPage1, kPage2};
  // The condition covers both tests, as && binds tighter than the question mark. Page 2 with index
  // 92 gives "2000"; page 3, or index 256 on any page, gives an empty literal instead of reading
  // past a table, so a caller need not test for null.
  return page < 3 && index < 256 ? kPages[page][index] : "";
}

// The lower bound has to be tested before the subtraction: the code is unsigned, so 3 less 4 would
// wrap to 4294967295 and index far outside the table. Codes 0 to 3 have no fragment here and give
// the empty literal, as do codes from 256 up. Code 151, for example, becomes index 147, "and".
const char* ApgDictionaryFragment(uint32_t code) { return code >= 4 && code < 256 ? kFragments[code - 4] : ""; }
