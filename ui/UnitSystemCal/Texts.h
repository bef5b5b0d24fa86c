// The wizard's instruction texts, in the words the users know. Lines are
// separated by a single carriage return; MemoText() turns them into lines.
#pragma once

namespace ui::texts {

// Adjacent literals are joined with nothing between them, so a piece that stops in mid-sentence
// must end with its own space. Two carriage returns in a row leave an empty line.
inline constexpr char OverviewHardware[] =
    "System Calibration Utility\r"
    "\r"
    "This utility will:\r"
    "1) Clear any calibration of the board.\r"
    "2) Allow you to specify what *SHOULD* be seen, in comparison to what *IS* seen, for both near Zero (offset) "
    "and near Full-Scale (Gain) errors.\r"
    "3) Create a new Calibration file that will CAUSE the hardware to return what you've specified, instead of the "
    "uncalibrated values.\r"
    "4) Display the function used to produce the calibration file.\r"
    "\r"
    "By performing these steps, you can calibrate MORE than just the board... you calibrate the sensors, the screw "
    "terminal accessories, etc.";

// TSaveSheet::ShowMode picks this text in hardware mode, where the name field and Browse stay
// visible. "To the left" relies on the page's layout: the function memo ends before x 240 and this
// memo starts at 280.
inline constexpr char SaveHardware[] =
    "The calibration data you have created must now be saved to a unique filename for later use by your program.\r"
    "Please select the filename you would like to use.  When you later write your code, use this filename in the "
    "\"ADC_SetCal()\" function call.\r"
    "To the left is the function used to produce the calibration file. If you prefer, you can acquire uncalibrated "
    "data, and calibrate it in software with this function.";

// Promises neither clearing the board nor a file, in keeping with TSaveSheet::Finish, which writes
// nothing when the board has no hardware table.
inline constexpr char OverviewSoftware[] =
    "System Calibration Utility\r"
    "\r"
    "This utility will:\r"
    "1) Allow you to specify what *SHOULD* be seen, in comparison to what *IS* seen, for both near Zero (offset) "
    "and near Full-Scale (Gain) errors.\r"
    "2) Display the function needed to perform the calibration in software, since the detected board does not have "
    "hardware calibration.\r"
    "\r"
    "By performing these steps, you can calibrate MORE than just the board... you calibrate the sensors, the screw "
    "terminal accessories, etc.";

// Says nothing of a file name, because ShowMode hides the name field and Browse whenever it picks
// this text.
inline constexpr char SaveSoftware[] =
    "To the left is the function needed to perform the calibration in software.\r"
    "Use this in your code to convert raw counts acquired from the board to calibrated counts.";

// Reads as two paragraphs, parted by the one carriage return after "here."; the other breaks
// between literals exist only in the source.
inline constexpr char RangeInstructions[] =
    "If there is a specific range (\"gain setting\") you would like to optimize your calibration for, select it "
    "here.\r"
    "Be aware, the high-precision gain amplifier used in this product should show little variation in calibration "
    "between ranges, and the default range is therefore entirely suitable for most situations.";

// Names the button by its caption, "Next", which TSaveSheet::Leave puts back after the Save page
// has shown "Finish". A new caption has to be changed here as well.
inline constexpr char OffsetGainInstructions[] =
    "The two values may not match.  This is normal, and is how we will calculate a file that will cause the data "
    "to match, programmatically.\r"
    "\r"
    "Once you've finished creating and uploading the new calibration data, we'll run a simple check, to make sure "
    "you *THEN* see the correct data displayed.\r"
    "\r"
    "Click \"Next\" when you're comfortable with the data shown.";

inline constexpr char ConfirmInstructions[] =
    "Confirm Calibration by applying any desired inputs to your sensor, and verifying the displayed value, below.  "
    "You may need to convert to engineering units manually, display is in Volts.";

// Left open at "(~" for a voltage and GuideLabelSuffix to follow. TMainForm::ShowGuides formats
// the voltage with two decimals, so 0.25 would read "(~0.25 volt) reading on Channel 0 Input."
inline constexpr char OffsetLabelPrefix[] =
    "OFFSET: Apply a value to your sensor, which should result in a near-minimum scale (~";
inline constexpr char GainLabelPrefix[] =
    "GAIN: Apply a value to your sensor, which should result in a near-full scale (~";
// Closes the parenthesis that both prefixes open and starts with the space that parts the number
// from "volt"; a change to one of the three must suit the others.
inline constexpr char GuideLabelSuffix[] = " volt) reading on Channel 0 Input.";

inline constexpr char ObservedLabel[] = "This field shows the Current Reading from Channel 0";
// The unit matters: the guides are in volts too, so the typed value compares directly with them.
inline constexpr char ExpectedLabel[] = "Type the Expected Value, in Volts, you are applying.";

}  // namespace ui::texts
