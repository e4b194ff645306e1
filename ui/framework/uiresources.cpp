// The box's own wording for the toolkit's texts. Keep each format's
// placeholders exactly as its caller passes them.
#include "ui/framework/uiresources.h"

namespace {

const UiResourceText kTexts[] = {
    // Guide acquisition progress: the line takes the percentage text, the
    // percentage its padding and value.
    {0x22008e, "Loading the program guide: %s"}, {0x22008f, "%s"}, {0x220090, "%s%d%% complete"},
    // One line each, in the body's 489 pixels.
    {0x220091, "Loading the program guide again."},
    {0x220092, "Loading the guide from the satellite."},
    {0x220093, "Loading the Program Guide"},
    // Satellite audio, diagnostics and system test: count and plural suffix,
    // track number, tuner number, tuner number and outcome, signal, card number.
    {0x20240, "This channel has %d alternate audio track%s."}, {0x20242, "Audio track %d"},
    {0x220070, "Tuner %d signal"}, {0x22006F, "Tuner %d: %s"}, {0x220088, "signal %d"}, {0x22008B, "Card %s"},
    {0x260014, "0"},  // heartbeats before the first full display
    // A program's genre list: before each name (selection 2), between names.
    {0x25002A, " | "}, {0x25002B, ", "},
    // Clock and calendar.
    {0x20054, "am"}, {0x20055, "pm"},
    {0x50011, "Sun"}, {0x50012, "Mon"}, {0x50013, "Tue"}, {0x50014, "Wed"},
    {0x50015, "Thu"}, {0x50016, "Fri"}, {0x50017, "Sat"},
    {0x5001A, "Mon-Fri"}, {0x5001B, "Every "}, {0x5001D, "Every day"},
    {0x80011, "Sunday"}, {0x80012, "Monday"}, {0x80013, "Tuesday"}, {0x80014, "Wednesday"},
    {0x80015, "Thursday"}, {0x80016, "Friday"}, {0x80017, "Saturday"},
    {0x80018, "Monday to Friday"}, {0x80019, "Every day of the week"},
    {0x90011, "January"}, {0x90012, "February"}, {0x90013, "March"}, {0x90014, "April"},
    {0x90015, "May"}, {0x90016, "June"}, {0x90017, "July"}, {0x90018, "August"},
    {0x90019, "September"}, {0x9001A, "October"}, {0x9001B, "November"}, {0x9001C, "December"},
    {0x40011, "Jan"}, {0x40012, "Feb"}, {0x40013, "Mar"}, {0x40014, "Apr"},
    {0x40015, "May"}, {0x40016, "Jun"}, {0x40017, "Jul"}, {0x40018, "Aug"},
    {0x40019, "Sep"}, {0x4001A, "Oct"}, {0x4001B, "Nov"}, {0x4001C, "Dec"},
    {0x20050, "Today"},
    // How current the guide data are: progress text; days left.
    {0x20208, "Loading program guide data: %s"}, {0x20209, "just begun"}, {0x2020A, "well under way"},
    {0x2020B, "Program guide data are not up to date."},
    {0x2020C, "The program guide is still being loaded from the satellite."},
    {0x2020D, "Program guide data for %d more days."}, {0x2020E, "Program guide data for %d more day."},
    {0x2020F, "No program guide data. Make the daily call to get them."},
    {0x20210, "Program guide data are being loaded."},
    {0x20211, "Program guide data arrive once set-up is finished."},
    // Programs, showings, recordings, stations.
    {0x20011, "No guide information for this channel"},
    {0x20012, "No description available."},
    {0x20013, "Program information arrives after the recorder's first daily call."},
    {0x20015, "No program information yet"},
    {0x2003C, "No channel"},
    {0x20014, "Untitled"},
    {0x20076, "To Be Announced"},
    {0x2003D, "Unknown station"},
    {0x20047, "%s at %s"},
    // Live TV's record key while this tuner records: keep or stop it.
    {0x20048, "Stop Recording?"},
    {0x20049, "This channel is being recorded."},
    {0x2004A, "Don't stop recording"},
    {0x2004B, "Stop the recording"},
    {0x20056, " on %s"},
    {0x2008A, "Manual recording"},
    {0x2008B, "Manual: %s"},
    {0x20099, "Recording"},
    {0x20021, "No station name"},
    {0x11002F, "Duration: %s"},
    {0x20022, "Channel %s"},
    {0x200C1, "Cable box"}, {0x200C2, "Satellite receiver"}, {0x200C3, "Antenna"},
    {0x25002C, "Paid program: %s"},
    {0x250029, "Satellite program"},
    // Advisories: two sets of eleven codes.
    {0xE0011, "Adult situations"}, {0xE0012, "Brief nudity"}, {0xE0013, "Graphic language"},
    {0xE0014, "Graphic violence"}, {0xE0015, "Language"}, {0xE0016, "Mild violence"},
    {0xE0017, "Nudity"}, {0xE0018, "Rape"}, {0xE0019, "Strong sexual content"},
    {0xE001A, "Violence"}, {0xE001B, "Mature themes"},
    {0xE001C, "adult situations"}, {0xE001D, "brief nudity"}, {0xE001E, "graphic language"},
    {0xE001F, "graphic violence"}, {0xE0020, "language"}, {0xE0021, "mild violence"},
    {0xE0022, "nudity"}, {0xE0023, "rape"}, {0xE0024, "strong sexual content"},
    {0xE0025, "violence"}, {0xE0026, "mature themes"},
    // Content bits 1..32; 17..21 (0x10000..0x100000) are the advisory letters
    // S, V, L, D, FV, as the lock screens name them. Second set from 0x150032.
    {0x150012, "CC"}, {0x150013, "Stereo"}, {0x150014, "Repeat"}, {0x150015, "Live"},
    {0x150016, "Letterbox"}, {0x150017, "SAP"}, {0x150018, "Dolby"}, {0x150019, "HD"},
    {0x150022, "S"}, {0x150023, "V"}, {0x150024, "L"}, {0x150025, "D"}, {0x150026, "FV"},
    {0x150033, "closed captioned"}, {0x150034, "stereo"}, {0x150035, "repeat"}, {0x150036, "live"},
    {0x150037, "letterboxed"}, {0x150038, "second audio"}, {0x150039, "Dolby"}, {0x15003A, "high definition"},
    {0x150043, "S"}, {0x150044, "V"}, {0x150045, "L"}, {0x150046, "D"}, {0x150047, "FV"},
    // TV ratings 0..6, long and short.
    // Parental limits and lock notices.
    {0x1001F, "G"}, {0x10020, "PG"}, {0x10021, "PG-13"}, {0x10022, "R"},
    {0x10023, "X"}, {0x10024, "NC-17"}, {0x10025, "AO"}, {0x10026, "NR"},
    {0x1001B0, "X"}, {0x1001B1, "TV-MA"}, {0x1001B3, "Block all"}, {0x1001B4, "and above"},
    {0x100188, "S"}, {0x100189, "Sexual content"}, {0x10018A, "V"}, {0x10018B, "Violence"},
    {0x10018C, "L"}, {0x10018D, "Coarse language"}, {0x10018E, "D"}, {0x10018F, "Suggestive dialogue"},
    {0x100190, "FV"}, {0x100191, "Fantasy violence"},
    {0x10015F, "allowed"}, {0x100160, "Blocked"}, {0x100161, "(Off)"},
    {0x2027c, "You have new mail"}, {0x2027e, ": press SELECT to read it"}, {0x2027d, "Mail"},
    {0x180013, "14400"},  // seconds of an idle remote before the locks come back
    {0x1001E6, "%s-%s"}, {0x1001E7, "(%s)"}, {0x1001E8, "+%s"},
    {0x1B0031, "This program is locked by its rating%s."},
    {0x1B002E, "This channel is locked."},
    {0x1B0032, "Parental locks are on."},
    {0xD0018, "Not rated"}, {0xD0019, "TV-Y7"}, {0xD001A, "TV-Y"}, {0xD001B, "TV-G"},
    {0xD001C, "TV-PG"}, {0xD001D, "TV-14"}, {0xD001E, "TV-MA"},
    {0xD001F, "NR"}, {0xD0020, "Y7"}, {0xD0021, "Y"}, {0xD0022, "G"},
    {0xD0023, "PG"}, {0xD0024, "14"}, {0xD0025, "MA"},
    // MPAA ratings 0..7, short and long.
    {0x10011, "NR"}, {0x10012, "G"}, {0x10013, "PG"}, {0x10014, "PG-13"},
    {0x10015, "R"}, {0x10016, "X"}, {0x10017, "NC-17"}, {0x10018, "AO"},
    {0x1002B, "Not rated"}, {0x1002C, "Rated G"}, {0x1002D, "Rated PG"}, {0x1002E, "Rated PG-13"},
    {0x1002F, "Rated R"}, {0x10030, "Rated X"}, {0x10031, "Rated NC-17"}, {0x10032, "Adults only"},
    // Dialog box: the code entry's label and the default footer.
    {0x2003B, "OK"},  // the one choice of OK dialogs, also the code entry's label
    {0x202AC, "Press SELECT to continue."},
    // Signal sources.
    {0x10028A, "Antenna or cable"}, {0x10028B, "Cable box"}, {0x10028C, "Satellite"},
    // Satellite set-up error page: titles, explanations (0x220072 takes
    // 0x220073 or 0x220074) and the ways on.
    {0x220071, "Program guide not loaded"},
    {0x220057, "Dish set-up did not finish"},
    {0x220075, "Some satellite networks could not be loaded into the program guide."},
    {0x220072, "The program guide could not be loaded from the satellite. %s"},
    {0x220073, "You can try again, check the dish or go on to the main menu."},
    {0x220074, "You can try again, check the dish or go on with the set-up."},
    {0x220076, "Try again"}, {0x220077, "Check the dish type"}, {0x220078, "Go to the main menu"},
    {0x220079, "Go on with the set-up"}, {0x22007A, "Go to live TV"},
    {0x2200A4, "Check the signal strength"}, {0x220056, "Load the program guide"},
    // Dish pointing and the signal meter (0x22002C takes the postal code,
    // the dish name and 0x22002D or nothing; 0x220034 takes 0x220035).
    {0x220012, "Point Your Dish"},
    {0x22002C, "For postal code %05d and a %s, point the dish as shown below.%s"},
    {0x22002D, " Set the tilt as well."},
    {0x22002E, "No pointing information was found for postal code %05d. Please check the postal code."},
    {0x22002F, "Azimuth\n%d%s"}, {0x220030, "Elevation\n%d%s"}, {0x220031, "Tilt\n%d%s"},
    {0x180046, "176"},  // the degree sign's character code
    {0x220013, "Signal Strength"}, {0x220096, "Dish Type"},
    {0x220032, "Point the dish at the 101%s West satellite. %s"},
    {0x220033, "Point the dish at each satellite in turn. %s"},
    {0x220034, "Azimuth %d%s, elevation %d%s%s."}, {0x220035, ", tilt %d%s"},
    {0x220019, "Satellite"}, {0x22003A, "Transponder"}, {0x22003B, "Done"},
    {0x22001E, "101%s W|0"}, {0x220021, "119%s W|1"}, {0x220020, "110%s W|2"}, {0x22001A, "101%s W"},
    {0x22003D, "Tuner %d: %s, transponder %d, %s"},
    {0x220036, "not locked"}, {0x220037, "locked"}, {0x220038, "Best %d"}, {0x220039, "%d"},
    {0x22003E, "Aim for the strongest signal."}, {0x22003F, "This satellite carries more channels."},
    {0x220040, "This satellite carries local channels."},
    // Dish auto-configuration: titles, the progress and switch lines (the
    // running line takes the dish line and the percentage), tuner lines,
    // hints, outcomes, dish names, satellite labels (the degree sign or the
    // network id), the result marks and the failure summaries.
    {0x220014, "Automatic Dish Setup"}, {0x220015, "Automatic Dish Configuration"},
    {0x22004A, "%sChecking the dish wiring: %d%% done"}, {0x22004B, "%sThe dish check is done."},
    {0x22004C, "Dish: %s. "}, {0x22004F, "Multiswitch: %s"},
    {0x220052, "none found"}, {0x220051, "multiswitch found"}, {0x220050, "unknown switch"},
    {0x220053, "Looking for satellite%s %s"}, {0x22005F, "on tuner %d"},
    {0x22005E, "Please wait while the receiver checks your dish."},
    {0x220055, "Press SELECT to see what went wrong."},
    {0x220054, "The dish could not be configured."},
    {0x22004D, "Your dish is set up correctly."}, {0x22004E, "Your dish is set up correctly. Satellites were added."},
    {0x220023, "Single dish"}, {0x220024, "Dual dish"}, {0x220025, "Triple dish"}, {0x220026, "Unknown dish"},
    {0x22001C, "119%s"}, {0x22001D, "110%s"}, {0x220022, "Network %d"},
    {0x22005C, " - OK"}, {0x22005D, " - OK, stored"}, {0x220059, " - check port A"},
    {0x22005A, " - check port B"}, {0x22005B, " - not found"},
    {0x22007B, "No satellite was found %s."}, {0x22007C, "by the tuner"}, {0x22007D, "by any tuner"},
    {0x220080, "Only the first tuner found its satellites. Check the cable to the second tuner."},
    {0x220081, "Only the second tuner found its satellites. Check the cable to the first tuner."},
    {0x22007E, "These satellites were not found: %s."},
    {0x22007F, "The dish is wired to other switch ports than expected."},
    {0x220082, "The dish could not be set up."},
    // Dish type page.
    {0x220016, "Dish Type"},
    {0x22002A, "Which kind of dish is installed? The receiver sets up its switch ports to match."},
    {0x220027, "Single dish"}, {0x220028, "Dual dish"}, {0x220029, "Triple dish"},
    // Subscriber number.
    {0x20226, "Subscriber information not available"},
    {0x22006A, "Subscriber information not yet authorized"},
    // The satellite unit's system set-up page.
    {0x1001BC, "System setup"}, {0x1001BD, "Satellite setup"}, {0x100118, "Phone setup"},
    {0x1001BE, "Satellite guide information"}, {0x10013B, "Phone settings"}, {0x1001C6, "Audio and picture"},
    {0x100229, "Reset the system"}, {0x1001C5, "System test"},
    // Pay-per-view: error titles and texts (0x110091 takes the hours and a
    // plural suffix), costs, defaults of an offer and purchase states.
    {0x110086, "Purchase not completed"}, {0x110087, "Already purchased"},
    {0x11008F, "Too early to purchase"},
    {0x110090, "This program cannot be purchased yet."},
    {0x110091, "Purchases open %d hour%s before the program starts."},
    {0x110095, "The purchase could not be completed. Please try again later."},
    {0x180034, "86400"},  // seconds before the start a purchase opens
    {0x1B0012, "Your access card does not allow this purchase."},
    {0x1B0015, "This program is not available for purchase."},
    {0x1B0017, "The purchase was refused by the access card."},
    {0x1B001A, "This program is blacked out in your area."},
    {0x1B001D, "Your spending limit does not allow this purchase."},
    {0x1B001E, "This program is no longer available."},
    {0x1B001F, "Your purchase record is full. Please call customer service."},
    {0x1B0020, "This program is not offered on your account."},
    {0x1B0021, "The purchase window for this program has closed."},
    {0x1B0024, "You have already purchased this program."},
    {0x1B0026, "Your access card needs service. Please call customer service."},
    {0x1B0027, "Your account does not allow pay-per-view purchases."},
    {0x1B0028, "Thank you for your purchase."},
    {0x1B002A, "The access card did not answer. Please check that it is inserted."},
    {0x1B0033, "This program is restricted on your account."},
    {0x1B002B, "The purchase could not be completed."},
    // Live TV's satellite signal messages, by tuner, then in demonstration mode.
    {0x1B0034, "No satellite signal on tuner 1. Please check the dish cable."},
    {0x1B0035, "No satellite signal on tuner 2. Please check the dish cable."},
    {0x1B0036, "No satellite signal on either tuner. Please check the dish cables."},
    {0x1B0037, "Demonstration mode: no satellite signal on tuner 1."},
    {0x1B0038, "Demonstration mode: no satellite signal on tuner 2."},
    {0x1B0039, "Demonstration mode: no satellite signal on either tuner."},
    {0x2024B, "Pause and replay are not available on audio channels."},
    {0x20124, "Pay-Per-View Event"}, {0x20125, "No description available for this event."},
    {0x2012F, "Price not available"},
    {0x20138, "Cancelled"}, {0x20139, "Expired"}, {0x2013B, "Purchased"}, {0x2013C, "Viewed"},
    {0x2013D, "This purchase was cancelled."}, {0x2013E, "This purchase has expired."},
    {0x20140, "You may watch this program when it starts."}, {0x20141, "This program has been shown."},
    // The purchases, spending-limit and card chaining screens.
    {0x20126, "Purchases"}, {0x20127, "Your pay-per-view purchases:"}, {0x20128, "Purchase information"},
    {0x2012A, "Purchases are not authorized on this access card."}, {0x2012D, "You have no purchases."},
    {0x2012E, "No purchases"}, {0x20130, "Cancel this purchase"}, {0x20137, "Keep this purchase"},
    {0x20131, "Cancel purchase"}, {0x20132, "Do you want to cancel this purchase?"},
    {0x20134, "Don't cancel"}, {0x20133, "Cancel the purchase"}, {0x20135, "Purchase not cancelled"},
    {0x20136, "Purchase cancelled"}, {0x1B0029, "Your purchase has been cancelled."},
    {0x110077, "The recording was stopped."}, {0x110078, "What was recorded is kept."},
    {0x110046, "The recording was cancelled."},
    {0x100155, "Spending limit"}, {0x100163, "Enter the most you want to spend on one pay-per-view event."},
    {0x100068, "Press SELECT when done"}, {0x220085, "Access card chaining"},
    {0x220042, "Press SELECT to chain your access card to this receiver."},
    {0x220043, "Chaining has not started. Press SELECT to try again."},
    {0x220044, "Your access card asks to be chained to this receiver. Press SELECT to chain it."},
    {0x220045, "Chaining did not finish. Press SELECT to try again."},
    {0x220046, "This access card is chained to another receiver."},
    {0x220047, "Chaining failed. Please call customer service."},
    {0x220048, "Chaining was interrupted. Press SELECT to try again."},
    {0x220049, "Your access card is now chained to this receiver."},
    // The guided set-up's step indicator: x, y, width, height, steps, step.
    {0x2f0011, "125"}, {0x2f0012, "350"}, {0x2f0013, "470"}, {0x2f0014, "10"}, {0x2f0015, "10"}, {0x2f0016, "1"},
    // Integers: star and separator character codes, the short and long
    // interface delays in milliseconds, the masked digit.
    {0x180043, "42"}, {0x180044, "189"}, {0x260013, "45"},
    {0x18003E, "250"}, {0x18003F, "1000"}, {0x180040, "42"},
    // The lineup update's message: opening, closing, subject, section headings.
    {0x310011, "The Kelu Service has brought your channel lineup up to date.\n\n"},
    {0x310012, "\nThank you for using the Kelu Service!\n\n--The Kelu Team"},
    {0x310013, "Your channel lineup has changed"},
    {0x310014, "Channels added:\n"}, {0x310015, "Channels removed:\n"}, {0x310016, "Channels renumbered:\n"},
    // Standby's waking keys and line; the demonstration menu, its videos and the screensaver's video.
    {0x20253, "KELU"}, {0x20254, "LIVE TV"}, {0x20255, "STELVIX"}, {0x260017, "STANDBY"},
    {0x202BA, "To turn the recorder on, press %s."}, {0x1F001A, "1"}, {0x1F001B, "1"}, {0x1F001C, "1"}, {0x1F001D, "1"},
    {0x230011, "Pause Live TV"}, {0x230012, "Demo Pause"}, {0x230013, "Instant Replay"}, {0x230014, "Demo Replay"},
    {0x230015, "Season Pass"}, {0x230016, "Demo Season"}, {0x230017, "Thumbs Ratings"}, {0x230018, "Demo Thumbs"},
    {0x230019, "Slow Motion"}, {0x23001A, "Demo Slow"}, {0x23001B, "Program Guide"}, {0x23001C, "Demo Guide"},
    {0x23001D, "Leave the demonstration"}, {0x23001E, "Demo Attract"}, {0x230026, "See It In Action"},
    {0x230027, "Choose a feature and press SELECT."}, {0x230028, "Setup Needed"},
    {0x230029, "Guided setup is not complete. Complete it before leaving the demonstration."}, {0x23002A, "OK"},
    // The interface's own messages: call and guide thresholds in days (0x190012
    // to 0x190019), the demonstration footer, the phone texts' suffix, and per
    // rule subject, sender, body, letters (M board, P notice), priority,
    // lifetime in days, display frequency in seconds and showings.
    {0x190011, " Ask the store to make a service call."}, {0x190012, "7"}, {0x190013, "14"},
    {0x190014, "21"}, {0x190015, "30"}, {0x190016, "5"}, {0x190017, "4"}, {0x190018, "3"}, {0x190019, "0"},
    {0x1900dc, " See Phone Setup in the Settings menu."},
    {0x19008c, "Daily call overdue"}, {0x19008d, "Kelu Service"},
    {0x19008e, "Your recorder has not called the service for %d day%s. It must call within %d more day%s to keep the program guide."},
    {0x19008f, "MP"}, {0x190090, "2"}, {0x190091, "14"}, {0x190092, "28800"}, {0x190093, "3"},
    {0x190094, "Call the service soon"}, {0x190095, "Kelu Service"},
    {0x190096, "Your recorder has not called the service for %d day%s; %d day%s remain before the program guide runs out."},
    {0x190097, "MP"}, {0x190098, "2"}, {0x190099, "14"}, {0x19009a, "28800"}, {0x19009b, "3"},
    {0x19009c, "The program guide is running out"}, {0x19009d, "Kelu Service"},
    {0x19009e, "Your recorder last called the service %d day%s ago. Check the phone line and make a test call."},
    {0x19009f, "MP"}, {0x1900a0, "2"}, {0x1900a1, "14"}, {0x1900a2, "28800"}, {0x1900a3, "3"},
    {0x190064, "Program guide"}, {0x190065, "Kelu Service"},
    {0x190066, "%d day%s of program guide data left (%d day%s)."},
    {0x190067, "P"}, {0x190068, "2"}, {0x190069, "14"}, {0x19006a, "28800"}, {0x19006b, "3"},
    {0x19006c, "Program guide running low"}, {0x19006d, "Kelu Service"},
    {0x19006e, "Only %d day%s of program guide data are left; %d day%s until the guide is empty. Check the phone line."},
    {0x19006f, "MP"}, {0x190070, "2"}, {0x190071, "14"}, {0x190072, "28800"}, {0x190073, "3"},
    {0x190074, "No program guide data"}, {0x190075, "Kelu Service"},
    {0x190076, "Your recorder has no program guide data left. Check the phone line and make a test call."},
    {0x190077, "MP"}, {0x190078, "2"}, {0x190079, "14"}, {0x19007a, "28800"}, {0x19007b, "3"},
    {0x1900a4, "Demonstration unit"}, {0x1900a5, "Kelu Service"},
    {0x1900a6, "This demonstration unit has not called the service for a while."},
    {0x1900a7, "P"}, {0x1900a8, "2"}, {0x1900a9, "14"}, {0x1900aa, "28800"}, {0x1900ab, "3"},
    {0x19007c, "Demonstration guide running low"}, {0x19007d, "Kelu Service"},
    {0x19007e, "The program guide of this demonstration unit is running out."},
    {0x19007f, "P"}, {0x190080, "2"}, {0x190081, "14"}, {0x190082, "28800"}, {0x190083, "3"},
    {0x190084, "Demonstration guide empty"}, {0x190085, "Kelu Service"},
    {0x190086, "The program guide of this demonstration unit is empty."},
    {0x190087, "P"}, {0x190088, "2"}, {0x190089, "14"}, {0x19008a, "28800"}, {0x19008b, "3"},
    {0x1900c4, "Dial-in number not local"}, {0x1900c5, "Kelu Service"},
    {0x1900c6, "The dial-in number is not a local access number for your area code."},
    {0x1900c7, "M"}, {0x1900c8, "2"}, {0x1900c9, "14"}, {0x1900ca, "0"}, {0x1900cb, "3"},
    {0x1900ac, "Toll-free calls not authorised"}, {0x1900ad, "Kelu Service"},
    {0x1900ae, "Your recorder calls the toll-free number, which is not authorised for it."},
    {0x1900af, "M"}, {0x1900b0, "2"}, {0x1900b1, "14"}, {0x1900b2, "0"}, {0x1900b3, "3"},
    {0x1900bc, "Toll-free number not authorised"}, {0x1900bd, "Kelu Service"},
    {0x1900be, "Choose a local dial-in number so that your recorder can call the service."},
    {0x1900bf, "M"}, {0x1900c0, "2"}, {0x1900c1, "14"}, {0x1900c2, "0"}, {0x1900c3, "3"},
    {0x1900cc, "Dial-in number set"}, {0x1900cd, "Kelu Service"},
    {0x1900ce, "Your recorder now calls the service through its local dial-in number."},
    {0x1900cf, "M"}, {0x1900d0, "2"}, {0x1900d1, "14"}, {0x1900d2, "0"}, {0x1900d3, "3"},
    {0x1900d4, "Toll-free number in use"}, {0x1900d5, "Kelu Service"},
    {0x1900d6, "Your recorder calls the service through the toll-free number."},
    {0x1900d7, "M"}, {0x1900d8, "2"}, {0x1900d9, "14"}, {0x1900da, "0"}, {0x1900db, "3"},
    {0x1900b4, "Toll-free number authorised"}, {0x1900b5, "Kelu Service"},
    {0x1900b6, "Your recorder may call the service through the toll-free number."},
    {0x1900b7, "M"}, {0x1900b8, "2"}, {0x1900b9, "14"}, {0x1900ba, "0"}, {0x1900bb, "3"},
    // The delete offer at a recording's end: title, question, its two choices.
    {0x2006F, "Delete Now?"}, {0x20070, "Delete this recording now?"},
    {0x20071, "Delete it now"}, {0x20072, "Keep it"},
    // The mail that lists the Season Passes a service request made: the
    // names' separator, its sender, body (the names) and subject.
    {0x202AD, ", "}, {0x202AE, "Kelu Service"},
    {0x202AF, "These Season Passes were set up for you: %s."}, {0x202B0, "New Season Passes"},
    // The satellite receiver's service menu rows; its mail row with new mail.
    {0x100287, "Program Guide"}, {0x100011, "Settings"}, {0x10014B, "Parental Controls"},
    {0x1001B7, "Standby"}, {0x2025A, "Messages & Setup (new mail)"},
    // A recording that cannot be played; the banner's record hint after the
    // description, while recorded and while recordable.
    {0x20097, "Unable to Play"}, {0x20098, "This recording cannot be played right now."},
    {0x2027F, " This program is being recorded."}, {0x20280, " Press SELECT to record it."},
    // The lost-signal notice and the software's default version name.
    {0x20123, "The signal has been lost. Check that the cables are connected and the "
              "antenna or cable box is on."},
    {0x20112, "Kelu software"},
    // The idle time-out to live television, in seconds (the screens' own
    // default), and the demo's attract time-out (the demo menu's).
    {0x180012, "1500"}, {0x230020, "240"},
    // Near the end and near the start of a recording, in seconds; the
    // song-title box's minutes and background colour.
    {0x18003A, "30"}, {0x18003B, "30"}, {0x180049, "5"},
    {0x18004A, "42"}, {0x18004B, "62"}, {0x18004C, "132"},
    // The stand-in set has no network logos: the banner and the list draw none.
    {0x1F0016, "0"}, {0x1F0017, "0"},
    // The remote's Sony 15- and 12-bit codes and the front panel's
    // alternative buttons: off unless a box's own settings turn them on.
    {0x1F0018, "0"}, {0x1F0019, "0"}, {0x1F0024, "0"}, {0x1F0025, "0"}, {0x1F0027, "0"},
    {0x1F0028, "0"}, {0x1F0029, "0"}, {0x1F002A, "0"}, {0x1F002B, "0"}, {0x1F002C, "0"},
    {0x1F002D, "0"}, {0x1F002E, "0"}, {0x1F002F, "0"}, {0x1F0030, "0"}, {0x1F0031, "0"},
    // The satellite unit's set-up pages: their titles, bodies and rows.
    {0x2001D, "Settings"},
    {0x1001B6, "Restart the receiver"},
    {0x1001B8, "Audio and Video"},
    {0x1001B9, "Video Output"},
    {0x1001BA, "Audio"},
    {0x1001BB, "Show a test picture"},
    {0x1001C1, "Phone and Network"},
    {0x1001C4, "Screen Aspect Ratio"},
    {0x1001C7, "Dolby Digital"},
    {0x1001C8, "Alternate audio"},
    {0x100046, "Audio language"},
    {0x100013, "Remote control"},
    {0x100209, "Network settings"},
    {0x10020A, "Choose how the receiver connects to the service."},
    {0x2200BB, "Test the connection"},
    {0x2200A1, "The Program Guide Is Loaded"},
    {0x2200A2, "The receiver has loaded the program guide from the satellite. Press SELECT to go on."},
    {0x2200A3, "Point Your Dish"},
    {0x2200A5, "Start the setup again"},
    {0x2200A6, "Choose your dish type, then point the dish by the signal meter."},
    {0x2200A7, "Check the signal, or start the setup again."},
    {0x220018, "Finish the setup"},
    {0x100102, "Phone Connection"},
    {0x100103, "The receiver calls the service over your phone line."},
    {0x100104, "Change the dialing options"},
    {0x100105, "Make a test call"},
    {0x100106, "Back to Settings"},
    {0x10025D, "Audio Language"},
    {0x10025E, "Choose the language programs are heard in, when they offer a choice."},
    {0x10025F, "English"},
    {0x100260, "Spanish"},
    {0x100261, "French"},
    {0x100262, "The program's own"},
    {0x100263, "Picture Output"},
    {0x100264, "Choose the picture format your television shows best."},
    {0x100266, "480i"},
    {0x100267, "480p"},
    {0x100268, "720p"},
    {0x100269, "1080i"},
    {0x10026A, "Automatic"},
    {0x10026B, "Standard definition only"},
    {0x10026C, "As the television asks"},
    {0x10026D, "Picture Shape"},
    {0x10026E, "Choose how wide pictures fit your screen."},
    {0x100270, "Letterbox"},
    {0x100271, "Full screen"},
    {0x100272, "Stretch"},
    {0x10027D, "Choose the video output your television is connected to."},
    {0x10027E, "Composite"},
    {0x10027F, "S-Video"},
    {0x10007E, "VCR Settings"},
    {0x100026, "Set up the VCR that saves recordings to tape."},
    {0x100022, "Choose your VCR"},
    {0x100012, "Test the VCR"},
    {0x23002B, "Access Card"},
    {0x23002C, "The access card lets you watch the channels you subscribe to."},
    {0x23002D, "Check the card"},
    {0x23002E, "Pair the card with this receiver"},
    {0x2200AD, "Where Is Your Dish?"},
    {0x2200AE, "Choose where the dish is installed."},
    {0x2200AF, "On the roof"},
    {0x2200B0, "On a pole or wall"},
    {0x2200BD, "Continue"},
    // Where the main menu draws the logo picture.
    {0x260015, "560"}, {0x260016, "300"},
    // The recording's progress note: percentage, then minutes or seconds left.
    {0x10009A, "%d%% recorded, %d min left"}, {0x10009B, "%d%% recorded, %d sec left"},
    {0x2026C, "Checking the recording"}, {0x2026D, "The recording on this tuner is checked again."},
    // The banner's icon well: the other tuner (its program's title and
    // channel, or the title alone), the audio choice, the locks and the
    // guide's channel set.
    {0x2026E, "Press SELECT to switch to the other tuner. "},
    {0x2026F, "Press SELECT to switch to the other tuner, which is recording. "},
    {0x20270, "It shows %s on %s."}, {0x20271, "It shows %s."},
    {0x20272, " "}, {0x20273, "Both tuners keep their programs."},
    {0x20274, "This channel has more than one audio track."},
    {0x20275, "This channel offers more than one language."},
    {0x20276, "This channel has one audio track."},
    {0x20277, " Press SELECT to choose."},
    {0x20278, "Parental controls are on."}, {0x20279, "Parental controls are not set up."},
    {0x2027A, "Parental controls are off for now."}, {0x2027B, " Press SELECT for parental controls."},
    {0x2023E, "Audio tracks"}, {0x2023F, "This channel has no other audio tracks."},
    {0x2024C, "The guide shows "}, {0x2024D, "all channels."}, {0x2024E, "the channels you receive."},
    {0x2024F, "your favorite channels."}, {0x250017, "a chosen set of channels."},
    // Satellite audio settings: the first track's prefix, a Dolby Digital
    // track's note, the explanation's last paragraph, the settings pages.
    {0x20241, "Standard: "}, {0x20243, ", "}, {0x100235, "Dolby Digital"},
    {0x2023B, "Alternate Audio"},
    {0x20249, "Choose the audio track to hear, then press SELECT."},
    {0x10023A, "Choose the language you prefer to hear when a program offers more than one."},
    {0x10023B, "English"}, {0x10023C, "Spanish"}, {0x10023D, "French"}, {0x10023E, "German"},
    {0x10023F, "Italian"}, {0x100240, "Portuguese"}, {0x100241, "Chinese"}, {0x100242, "Japanese"},
    {0x100243, "Choose the shape of your television's screen."},
    {0x100244, "Standard (4:3)"}, {0x100245, "Widescreen (16:9)"},
    {0x10024E, "Turn on Dolby Digital if your receiver is connected to a Dolby Digital decoder."},
    {0x10024F, "Off"}, {0x100250, "On"},
    // Parental controls: turning the locks on again when leaving.
    {0x2010F, "Parental controls are off for now. Turn them on again?"},
    {0x20110, "Turn them on"}, {0x20111, "Leave them off"},
    // Save to VCR, leaving mid-way: the recording's title and the time left.
    {0x2011E, "\"%s\" is not finished saving to the VCR (%s left). What do you want to do?"},
    {0x20120, "Continue saving"}, {0x20121, "Start over"}, {0x20122, "Stop saving"},
    // System information and diagnostics.
    {0x20228, "Receiver serial number"}, {0x2022C, "Subscriber number"}, {0x10011A, "Software version"},
    {0x220065, "System Information"},
    {0x220066, "Access card test"}, {0x220068, "Press SELECT for its data"},
    {0x220067, "Access card test data"}, {0x220069, "The access card gave no test data."},
    {0x100219, "Boot version"},
    {0x220062, "Tuner status"}, {0x220063, "Good"}, {0x220064, "Check the dish cable"},
    {0x100217, "Modem"}, {0x100218, "Phone line"}, {0x100112, "Ready"},
    {0x10021F, "Dialing prefix"}, {0x1000E2, "None"},
    {0x200B7, "OK"}, {0x200B8, "Cancel"},
    // Access card mail.
    {0x100211, "Messages"}, {0x200BA, "Message"}, {0x200BC, "You have no messages."},
    // The system test: the page at each stage, its steps and outcomes.
    {0x22006B,
     "The system test checks each tuner's signal through the access card, reads the card's subscriber "
     "information and places a test call to the service. Press SELECT to start."},
    {0x22006D, "Testing. This takes a minute or two."},
    {0x22006E, "The system test is over."},
    {0x220083, "Tuner signal"}, {0x220084, "Test call"},
    {0x22006C, "Start the test"}, {0x1000FA, "Testing..."}, {0x10002F, "Done"},
    {0x22008C, "Test again"}, {0x220087, "Help"},
    {0x220089, "not tested"}, {0x22008A, "no signal"},
    {0x10021A, "The access card did not answer."},
    {0x1000FB, "Every test passed."}, {0x1000FC, "A test failed. See the steps above."},
    {0x100138, "Phone Line Busy"},
    {0x100139, "The box is using the phone line. Please try again when the call has finished."},
    // The service call's state, and its failure when no specific text fits.
    {0x100147, "Calling the service"}, {0x100148, "Not calling"},
    {0x200011, "The call to the service did not succeed. The box will try again later."},
    // The channel scan's request line: the prefix and the channel number.
    {0x2E0034, "Looking for channel %s%s"},
    // Access card messages by kind, and the pay-per-view offers.
    {0x1B0013, "Your access card needs attention. Please call customer service."},
    {0x1B0014, "Your account needs attention. Please call customer service."},
    {0x1B0016, "This channel is not part of your subscription."},
    {0x1B0018, "This program is blacked out in your area."},
    {0x1B0019, "This program is not available on your account."},
    {0x1B001B, "Your access card is being updated. Please wait."},
    {0x1B001C, "Your access card has been updated."},
    {0x1B0022, "Your purchase limit has been reached."},
    {0x1B0023, "Your access card's purchase memory is full. Please call customer service."},
    {0x1B0025, "Please connect the phone line so the box can report purchases."},
    {0x1B002C, "Please insert the access card."},
    {0x1B002D, "This access card does not belong to this receiver."},
    {0x1B002F, "Checking the satellite signal..."},
    {0x1B0030, "This program can be bought. Press SELECT to buy it."},
    {0x1B003A, "Pay-per-view: press SELECT to buy."},
    {0x1B003B, "Press SELECT for details."},
    {0x1B003C, "Access card message: press SELECT to read it."},
};

// Icons of the toolkit, ascending within each group.
const RmId kImages[] = {
    // Recording states and list arrows.
    0xC0011, 0xC0012, 0xC0013, 0xC0014, 0xC0015, 0xC0016, 0xC0017, 0xC0018, 0xC0019, 0xC0031, 0xC0032, 0xC0033,
    // Thermometer corners, the digit row's bar and the dialog's side bars.
    0x1A0011, 0x1A0012, 0x1A0013, 0x1A0014, 0x1A0015, 0x1A0016, 0x1A0017, 0x1A0018,
    0x1A001E, 0x1A001F, 0x1A0020, 0x1A0021, 0x1A0022, 0x1A0023, 0x1A002D, 0x1A002E,
    // The guide acquisition meter's two image sets and its band.
    0x1A002F, 0x1A0030, 0x1A0031, 0x1A0032, 0x1A0033, 0x1A0034, 0x1A0035, 0x1A0036, 0x1A0037,
    // Highlight bars.
    0x1C0011, 0x1C0012, 0x1C0013, 0x1C0014, 0x1C0015, 0x1C0016, 0x1C001A, 0x1C001B, 0x1C001C, 0x1C001D, 0x1C001E, 0x1C001F,
    // Thumbs, six sets.
    0x1D0011, 0x1D0012, 0x1D0013, 0x1D0014, 0x1D0015, 0x1D0016, 0x1D0017, 0x1D0018, 0x1D0019, 0x1D001A,
    0x1D001B, 0x1D001C, 0x1D001D, 0x1D001E, 0x1D001F, 0x1D0020, 0x1D0021, 0x1D0022, 0x1D0023, 0x1D0024,
    0x1D0025, 0x1D0026, 0x1D0027, 0x1D0028, 0x1D0029, 0x1D002A, 0x1D002B, 0x1D002C, 0x1D002D, 0x1D002E,
    0x1D002F, 0x1D0030, 0x1D0031, 0x1D0032, 0x1D0033, 0x1D0034, 0x1D0035, 0x1D0036,
    // Scroll bar.
    0x280014, 0x280015, 0x280016,
    // The guided set-up's step bar.
    0x2A0011, 0x2A0012, 0x2A0013, 0x2A0014, 0x2A0015,
    // Kept until deleted.
    0x2A0021,
    // Selector arrows.
    0x2C0012, 0x2C0013, 0x2C0014, 0x2C0015,
    // The guide acquisition picture, waiting and shown.
    0x2C0019, 0x2C001A,
    // The channel banner's bar, rules, corners and icon well (after the
    // others, so their palette indexes stay).
    0x1E0011, 0x1E0012, 0x1E0013, 0x1E0014, 0x1E0015, 0x1E0016, 0x1E0017, 0x1E0018,
    0x1E001C, 0x1E001D, 0x1E001E, 0x1E001F, 0x1E0020, 0x1E0021, 0x1E0022, 0x1E0023,
    0x1E0024, 0x1E0025, 0x1E0026, 0x1E0027, 0x1E0028, 0x1E0029, 0x1E002A, 0x1E002B,
    // The program guide's frame, panels, header caps and selection marks.
    0x140011, 0x140012, 0x140013, 0x140014, 0x140015, 0x140016, 0x140017, 0x140018, 0x140019, 0x14001A, 0x14001B,
    // The demonstration menu's marks and remote, and the standby picture.
    0x2B0011, 0x2B0012, 0x2B0013, 0x2C0018,
    // Dish pointing's pictures, the signal meter's frame, troughs, lock
    // signs and bar.
    0x280011, 0x280012, 0x280013, 0x280017, 0x280018, 0x280019, 0x28001A, 0x28001B, 0x28001C,
    0x28001D, 0x28001E, 0x28001F,
    // Dish set-up: the search, good and failed pictures, the background and
    // the dish pictures (last, so the indexes above stay).
    0xC001A, 0xC001B, 0xC001C, 0xC001D, 0x2C0011, 0x1A0038, 0x1A0039, 0x1A003A,
    // The trick-play bar's speed icons, background and cursor mark.
    0xF0011, 0xF0012, 0xF0013, 0xF0014, 0xF0015, 0xF0016, 0xF0017, 0xF0018, 0xF0019, 0xF001A,
    0xF001B, 0xF001C, 0xF001D, 0xF001E, 0xF001F, 0xF0020, 0xF0021, 0xF0022, 0xF0023, 0xF0024,
    // Showcases and promotions: clip icons, play hints, the video's busy and
    // back pictures and the row highlight.
    0x2A001A, 0x2A001B, 0x2A001C, 0x2A0022, 0x2A0023, 0xC0029, 0xC002A, 0xC002B,
    // Manual recording: the focused time boxes and the row marker.
    0x1C0017, 0x1C0018, 0x1C0019, 0x2A0024,
};

}  // namespace

const UiResourceText* UiResourceTexts(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]);
  return kTexts;
}

const RmId* UiResourceImages(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kImages / sizeof kImages[0]);
  return kImages;
}

uint32_t UiImageColour(RmId id) {
  // A multiplicative hash spreads neighbouring ids over the colour cube.
  uint32_t h = id * 2654435761u;
  return (h >> 8) & 0xFFFFFF;
}

int32_t UiImagePaletteIndex(RmId id) {
  int32_t n = 0;
  const RmId* ids = UiResourceImages(&n);
  for (int32_t i = 0; i < n; i++)
    if (ids[i] == id) return i + 1;
  return 0;
}
