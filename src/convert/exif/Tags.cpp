/*
 * Holds the tag tables by which directory entries get their names, and picks the table for a kind
 * of directory. Tags::getSet() turns a level name into one of five TagTable objects, each built on
 * first use over a constant array, and IFDEntry then calls find() on it with the number read from
 * the data. The field names are also keys: ExifInfo looks up pointers and the thumbnail's place by
 * them, so renaming such a field here without changing the lookup would make that directory or
 * thumbnail go unread.
 */
#include "convert/exif/Tags.h"

#include <algorithm>
#include <array>

namespace convert::exif {

namespace {

// The TIFF tags of the 0th and 1st directories (Exif 2.2, table 3, with the two pointers).
constexpr TagDefinition kTiffTags[] = {
    {0x0100, "ImageWidth", "Image width"},
    {0x0101, "ImageLength", "Image height"},
    {0x0102, "BitsPerSample", "Number of bits per component"},
    {0x0103, "Compression", "Compression scheme"},
    {0x0106, "PhotometricInterpretation", "Pixel composition"},
    {0x010e, "ImageDescription", "Image title"},
    {0x010f, "Make", "Image input equipment manufacturer"},
    {0x0110, "Model", "Image input equipment model"},
    {0x0111, "StripOffsets", "Image data location"},
    {0x0112, "Orientation", "Orientation of image"},
    {0x0115, "SamplesPerPixel", "Number of components"},
    {0x0116, "RowsPerStrip", "Number of rows per strip"},
    {0x0117, "StripByteCounts", "Bytes per compressed strip"},
    {0x011a, "XResolution", "Image resolution in width direction"},
    {0x011b, "YResolution", "Image resolution in height direction"},
    {0x011c, "PlanarConfiguration", "Image data arrangement"},
    {0x0128, "ResolutionUnit", "Unit of X and Y resolution"},
    {0x012d, "TransferFunction", "Transfer function"},
    {0x0131, "Software", "Software used"},
    {0x0132, "DateTime", "File change date and time"},
    {0x013b, "Artist", "Person who created the image"},
    {0x013e, "WhitePoint", "White point chromaticity"},
    {0x013f, "PrimaryChromaticities", "Chromaticities of primaries"},
    {0x0201, "JPEGInterchangeFormat", "Offset to JPEG SOI"},
    {0x0202, "JPEGInterchangeFormatLength", "Bytes of JPEG data"},
    {0x0211, "YCbCrCoefficients", "Color space transformation matrix coefficients"},
    {0x0212, "YCbCrSubSampling", "Subsampling ratio of Y to C"},
    {0x0213, "YCbCrPositioning", "Y and C positioning"},
    {0x0214, "ReferenceBlackWhite", "Pair of black and white reference values"},
    {0x8298, "Copyright", "Copyright holder"},
    {0x8769, "ExifIFDPointer", "Exif IFD Pointer"},
    {0x8825, "GPSInfoIFDPointer", "GPS Info IFD Pointer"},
};

// The tags of the directory that ExifIFDPointer leads to. InteroperabilityIFDPointer belongs here
// and not with the TIFF tags, because ExifInfo looks for it among the values of this directory. An
// entry whose number is missing from the table is still read, under a name such as
// UnknownTag_0xa500.
constexpr TagDefinition kExifTags[] = {
    {0x829a, "ExposureTime", "Exposure time"},
    {0x829d, "FNumber", "F number"},
    {0x8822, "ExposureProgram", "Exposure program"},
    {0x8824, "SpectralSensitivity", "Spectral sensitivity"},
    {0x8827, "ISOSpeedRatings", "ISO speed ratings"},
    {0x8828, "OECF", "Optoelectric coefficient"},
    {0x9000, "ExifVersion", "Exif Version"},
    {0x9003, "DateTimeOriginal", "Date and time original image was generated"},
    {0x9004, "DateTimeDigitized", "Date and time image was made digital data"},
    {0x9101, "ComponentsConfiguration", "Meaning of each component"},
    {0x9102, "CompressedBitsPerPixel", "Image compression mode"},
    {0x9201, "ShutterSpeedValue", "Shutter speed"},
    {0x9202, "ApertureValue", "Aperture"},
    {0x9203, "BrightnessValue", "Brightness"},
    {0x9204, "ExposureBiasValue", "Exposure bias"},
    {0x9205, "MaxApertureValue", "Maximum lens aperture"},
    {0x9206, "SubjectDistance", "Subject distance"},
    {0x9207, "MeteringMode", "Metering mode"},
    {0x9208, "LightSource", "Light source"},
    {0x9209, "Flash", "Flash"},
    {0x920a, "FocalLength", "Lens focal length"},
    {0x9214, "SubjectArea", "Subject area"},
    {0x927c, "MakerNote", "Manufacturer notes"},
    {0x9286, "UserComment", "User comments"},
    {0x9290, "SubSecTime", "DateTime subseconds"},
    {0x9291, "SubSecTimeOriginal", "DateTimeOriginal subseconds"},
    {0x9292, "SubSecTimeDigitized", "DateTimeDigitized subseconds"},
    {0xa000, "FlashpixVersion", "Supported Flashpix version"},
    {0xa001, "ColorSpace", "Color space information"},
    {0xa002, "PixelXDimension", "Valid image width"},
    {0xa003, "PixelYDimension", "Valid image height"},
    {0xa004, "RelatedSoundFile", "Related audio file"},
    {0xa005, "InteroperabilityIFDPointer", "Interoperability IFD Pointer"},
    {0xa20b, "FlashEnergy", "Flash energy"},
    {0xa20c, "SpatialFrequencyResponse", "Spatial frequency response"},
    {0xa20e, "FocalPlaneXResolution", "Focal plane X resolution"},
    {0xa20f, "FocalPlaneYResolution", "Focal plane Y resolution"},
    {0xa210, "FocalPlaneResolutionUnit", "Focal plane resolution unit"},
    {0xa214, "SubjectLocation", "Subject location"},
    {0xa215, "ExposureIndex", "Exposure index"},
    {0xa217, "SensingMethod", "Sensing method"},
    {0xa300, "FileSource", "File source"},
    {0xa301, "SceneType", "Scene type"},
    {0xa302, "CFAPattern", "CFA pattern"},
    {0xa401, "CustomRendered", "Custom image processing"},
    {0xa402, "ExposureMode", "Exposure mode"},
    {0xa403, "WhiteBalance", "White balance"},
    {0xa404, "DigitalZoomRatio", "Digital zoom ratio"},
    {0xa405, "FocalLengthIn35mmFilm", "Focal length in 35 mm film"},
    {0xa406, "SceneCaptureType", "Scene capture type"},
    {0xa407, "GainControl", "Gain control"},
    {0xa408, "Contrast", "Contrast"},
    {0xa409, "Saturation", "Saturation"},
    {0xa40a, "Sharpness", "Sharpness"},
    {0xa40b, "DeviceSettingDescription", "Device settings description"},
    {0xa40c, "SubjectDistanceRange", "Subject distance range"},
    {0xa420, "ImageUniqueID", "Unique image ID"},
};

// GPS tags are numbered from 0, so 0 is a valid number here and cannot stand for "no tag". A value
// of 0 is another matter: a GPSAltitudeRef holding the single byte 0 is left out of the
// directory's named values and is found only through its entry.
constexpr TagDefinition kGpsTags[] = {
    {0x0000, "GPSVersionID", "GPS tag version"},
    {0x0001, "GPSLatitudeRef", "North or South Latitude"},
    {0x0002, "GPSLatitude", "Latitude"},
    {0x0003, "GPSLongitudeRef", "East or West Longitude"},
    {0x0004, "GPSLongitude", "Longitude"},
    {0x0005, "GPSAltitudeRef", "Altitude reference"},
    {0x0006, "GPSAltitude", "Altitude"},
    {0x0007, "GPSTimeStamp", "GPS time (atomic clock)"},
    {0x0008, "GPSSatellites", "GPS satellites used for measurement"},
    {0x0009, "GPSStatus", "GPS receiver status"},
    {0x000a, "GPSMeasureMode", "GPS measurement mode"},
    {0x000b, "GPSDOP", "Measurement precision"},
    {0x000c, "GPSSpeedRef", "Speed unit"},
    {0x000d, "GPSSpeed", "Speed of GPS receiver"},
    {0x000e, "GPSTrackRef", "Reference for direction of movement"},
    {0x000f, "GPSTrack", "Direction of movement"},
    {0x0010, "GPSImgDirectionRef", "Reference for direction of image"},
    {0x0011, "GPSImgDirection", "Direction of image"},
    {0x0012, "GPSMapDatum", "Geodetic survey data used"},
    {0x0013, "GPSDestLatitudeRef", "Reference for latitude of destination"},
    {0x0014, "GPSDestLatitude", "Latitude of destination"},
    {0x0015, "GPSDestLongitudeRef", "Reference for longitude of destination"},
    {0x0016, "GPSDestLongitude", "Longitude of destination"},
    {0x0017, "GPSDestBearingRef", "Reference for bearing of destination"},
    {0x0018, "GPSDestBearing", "Bearing of destination"},
    {0x0019, "GPSDestDistanceRef", "Reference for distance to destination"},
    {0x001a, "GPSDestDistance", "Distance to destination"},
    {0x001b, "GPSProcessingMethod", "Name of GPS processing method"},
    {0x001c, "GPSAreaInformation", "Name of GPS area"},
    {0x001d, "GPSDateStamp", "GPS date"},
    {0x001e, "GPSDifferential", "GPS differential correction"},
};

// The number 0x0001 is also GPSLatitudeRef in the GPS table, which is why a number means something
// only together with its directory's table. Other entries of this directory get unknown names,
// 0x0002 becoming UnknownTag_0x2.
constexpr TagDefinition kInteroperabilityTags[] = {
    {0x0001, "InteroperabilityIndex", "Interoperability Identification"},
};

// Checked at compile time, so a row lost or added by accident stops the build. A deliberate change
// to one of these three tables must change its count here as well; the interoperability table is
// not counted.
static_assert(std::size(kTiffTags) == 32 && std::size(kExifTags) == 57 && std::size(kGpsTags) == 31);

}  // namespace

// A linear search that takes the first match, so the rows need no sorting, and of two rows with
// one number the later would never be found. The pointer returned leads into the array behind the
// span, not to a copy; for the tables here that array is constant and lasts as long as the
// program, so entries can keep the pointer.
const TagDefinition* TagTable::find(std::uint16_t id) const {
    auto it = std::find_if(iTags.begin(), iTags.end(), [id](const TagDefinition& tag) { return tag.id == id; });
    return it == iTags.end() ? nullptr : &*it;
}

// The table is built on the first call, which C++ makes happen once even when threads arrive
// together, and later calls return the same object. A directory can therefore hold its address
// without owning it.
const TagTable& Tags_PRIMARY::data() {
    static const TagTable table("0th IFD TIFF Tags", kTiffTags);
    return table;
}

// Uses the same rows as the primary table and differs only in its level text. Both directories
// thus name their tags alike, and JPEGInterchangeFormat and its length are known in the thumbnail
// directory, where readThumbnail() looks for them.
const TagTable& Tags_THUMBNAIL::data() {
    static const TagTable table("1th IFD TIFF Tags", kTiffTags);
    return table;
}

// The text given here is what IFD::level() reports; it is not the name getSet() takes, which is
// "exif" for this table.
const TagTable& Tags_EXIF::data() {
    static const TagTable table("0th IFD Exif Private Tags", kExifTags);
    return table;
}

const TagTable& Tags_GPS::data() {
    static const TagTable table("0th IFD GPS Info Tags", kGpsTags);
    return table;
}

const TagTable& Tags_INTEROPERABILITY::data() {
    static const TagTable table("0th IFD Interoperability Tags", kInteroperabilityTags);
    return table;
}

// The comparison is by characters, not by address, and is case-sensitive: "gps" finds its table,
// "GPS" does not.
const TagTable* Tags::getSet(std::string_view level) {
    if (level == PRIMARY) return &Tags_PRIMARY::data();
    if (level == EXIF) return &Tags_EXIF::data();
    if (level == GPS) return &Tags_GPS::data();
    if (level == INTEROPERABILITY) return &Tags_INTEROPERABILITY::data();
    if (level == THUMBNAIL) return &Tags_THUMBNAIL::data();
    // A directory can still be read without a table: its entries then all get UnknownTag_ names
    // and its level is an empty text.
    return nullptr;
}

}  // namespace convert::exif
