// The compiled-in schema table: every type code 0..148 with its attributes.
// Constant data; the operations over it are in dbschema.cpp.
#include "db/core/dbschema.h"

namespace {

// Flag bytes: kind | cardinality << 4 | dependency 0x04 | derived 0x08 |
// link 0x40 | subobject 0x80.

// 0 Generic
const char* const kGenericNames[] = {
    nullptr, "Version", "Expiration", "Path",
    "IndexPath", "IndexUsed", "IndexUsedBy", "IndexAttr",
    "ServerId", "ServerVersion", "Uuid", "Unsatisfied",
    "Bits",
};
const uint8_t kGenericFlags[] = {
    0, 0x10, 0x10, 0x11, 0x39, 0x7A, 0x7A, 0xBA, 0x11, 0x10, 0x11, 0x31,
    0x30,
};
const uint8_t kGenericTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 27, 0, 0, 0, 0, 0,
};
const DbSchemaType kGenericType = {0, 13, "Generic", 0, kGenericNames, kGenericFlags, kGenericTargets};

// 1 Test1
const char* const kTest1Names[] = {
    "IS", "IO", "IM", "SS",
    "SO", "SM", "FS", "FO",
    "FM", "OSD", "OSS", "OON",
    "OOD", "OOS", "OMN", "OMD",
    "OMS",
};
const uint8_t kTest1Flags[] = {
    0x20, 0x10, 0x30, 0x21, 0x11, 0x31, 0x23, 0x13, 0x33, 0x66, 0xA2, 0x52,
    0x56, 0x92, 0x72, 0x76, 0xB2,
};
const uint8_t kTest1Targets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1, 2, 1, 1,
    2,
};
const DbSchemaType kTest1Type = {16, 33, "Test1", 0, kTest1Names, kTest1Flags, kTest1Targets};

// 2 Test2
const char* const kTest2Names[] = {
    "I", "S", "IndexObject", "IndexInt",
    "IndexString", "IndexFile",
};
const uint8_t kTest2Flags[] = {
    0x20, 0x11, 0x7A, 0x38, 0x39, 0x3B,
};
const uint8_t kTest2Targets[] = {
    0, 0, 1, 0, 0, 0,
};
const DbSchemaType kTest2Type = {16, 22, "Test2", 1, kTest2Names, kTest2Flags, kTest2Targets};

// 3 Program
const char* const kProgramNames[] = {
    "TmsId", "Title", "Series", "Description",
    "DescLanguage", "ShowType", "MovieYear", "MpaaRating",
    "StarRating", "MovieRunTime", "Country", "NetworkSource",
    "SourceType", "EpisodeTitle", "Advisory", "Actor",
    "GuestStar", "Director", "ExecProducer", "Producer",
    "Writer", "Host", "Choreographer", "Genre",
    "ColorCode", "EpisodeNum", "AltEpisodeNum", "ShowingOBSOLETE",
    "Recording", "IsEpisode", "ApgProgram", "Bits",
    "TvRating", "OriginalAirDate", "RootServerId", "Url",
    "OrqRating", "ShortDescription", "NetworkData",
};
const uint8_t kProgramFlags[] = {
    0x11, 0x21, 0x56, 0x11, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x11,
    0x10, 0x11, 0x30, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x30,
    0x10, 0x10, 0x10, 0x7A, 0x7A, 0x10, 0x92, 0x10, 0x10, 0x10, 0x11, 0x92,
    0x11, 0x11, 0xB2,
};
const uint8_t kProgramTargets[] = {
    0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 14, 0, 82, 0,
    0, 0, 0, 105, 0, 0, 0,
};
const DbSchemaType kProgramType = {16, 55, "Program", 0, kProgramNames, kProgramFlags, kProgramTargets};

// 4 Series
const char* const kSeriesNames[] = {
    "TmsId", "Title", "ShowingOBSOLETE", "ShowingDerivedOBSOLETE",
    "Genre", "SeriesStationOBSOLETE", "Episodic", "ThumbData",
};
const uint8_t kSeriesFlags[] = {
    0x11, 0x21, 0x7A, 0x7A, 0x30, 0x76, 0x10, 0x30,
};
const uint8_t kSeriesTargets[] = {
    0, 0, 7, 54, 0, 55, 0, 0,
};
const DbSchemaType kSeriesType = {16, 24, "Series", 0, kSeriesNames, kSeriesFlags, kSeriesTargets};

// 5 Station
const char* const kStationNames[] = {
    "TmsId", "Name", "CallSign", "City",
    "State", "ZipCode", "Country", "Affiliation",
    "DmaName", "DmaNum", "FccChannelNum", "LogoIndex",
    "AffiliationIndex", "PayPerView", "OrqChannel", "OrqMiniGuide",
    "OrqUrl", "OrqDescription", "OrqStationType", "Uri",
};
const uint8_t kStationFlags[] = {
    0x11, 0x21, 0x21, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0xB2, 0x11, 0x11, 0x31,
};
const uint8_t kStationTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    105, 0, 0, 0,
};
const DbSchemaType kStationType = {16, 36, "Station", 0, kStationNames, kStationFlags, kStationTargets};

// 6 StationDay
const char* const kStationDayNames[] = {
    "Station", "Day", "Showing", "ApgSchedule",
    "StartTime", "Duration",
};
const uint8_t kStationDayFlags[] = {
    0x66, 0x20, 0xB2, 0xB2, 0x10, 0x10,
};
const uint8_t kStationDayTargets[] = {
    5, 0, 7, 92, 0, 0,
};
const DbSchemaType kStationDayType = {16, 22, "StationDay", 0, kStationDayNames, kStationDayFlags, kStationDayTargets};

// 7 Showing
const char* const kShowingNames[] = {
    "Program", "Station", "Date", "Time",
    "Duration", "PartIndex", "PartCount", "Premiere",
    "Live", "Bits", "Reason", "DontIndex",
    "TvRating", "SeriesId", "Genre", "Dolby",
    "ApgScheduleEvent", "NetworkData",
};
const uint8_t kShowingFlags[] = {
    0x66, 0x66, 0x20, 0x20, 0x20, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x18, 0x38, 0x10, 0x92, 0xB2,
};
const uint8_t kShowingTargets[] = {
    3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    93, 0,
};
const DbSchemaType kShowingType = {16, 34, "Showing", 1, kShowingNames, kShowingFlags, kShowingTargets};

// 9 DlWaitingOBSOLETE
const char* const kDlWaitingOBSOLETENames[] = {
    "GenericFile",
};
const uint8_t kDlWaitingOBSOLETEFlags[] = {
    0x13,
};
const uint8_t kDlWaitingOBSOLETETargets[] = {
    0,
};
const DbSchemaType kDlWaitingOBSOLETEType = {16, 17, "DlWaitingOBSOLETE", 0, kDlWaitingOBSOLETENames, kDlWaitingOBSOLETEFlags, kDlWaitingOBSOLETETargets};

// 10 LoopSet
const char* const kLoopSetNames[] = {
    "Name", "Port", "State", "Trans",
};
const uint8_t kLoopSetFlags[] = {
    0x21, 0x30, 0xB2, 0xB2,
};
const uint8_t kLoopSetTargets[] = {
    0, 0, 11, 11,
};
const DbSchemaType kLoopSetType = {16, 20, "LoopSet", 0, kLoopSetNames, kLoopSetFlags, kLoopSetTargets};

// 11 LoopSetClip
const char* const kLoopSetClipNames[] = {
    "Entrance", "Exit", "Video", "VideoClip",
    "SubRecording",
};
const uint8_t kLoopSetClipFlags[] = {
    0x20, 0x20, 0x13, 0x56, 0x52,
};
const uint8_t kLoopSetClipTargets[] = {
    0, 0, 0, 60, 91,
};
const DbSchemaType kLoopSetClipType = {16, 21, "LoopSetClip", 1, kLoopSetClipNames, kLoopSetClipFlags, kLoopSetClipTargets};

// 12 SwSystem
const char* const kSwSystemNames[] = {
    "Name", "Active", "Module", "ResourceGroup",
    "ObjectType", "ResourceChecksum", "InstalledOBSOLETE", "UserInterfaceOBSOLETE",
    "QeloResourceStateTemplate",
};
const uint8_t kSwSystemFlags[] = {
    0x21, 0x10, 0x76, 0x76, 0x76, 0x11, 0x10, 0x56, 0xB2,
};
const uint8_t kSwSystemTargets[] = {
    0, 0, 13, 25, 40, 0, 0, 71, 131,
};
const DbSchemaType kSwSystemType = {16, 25, "SwSystem", 0, kSwSystemNames, kSwSystemFlags, kSwSystemTargets};

// 13 SwModule
const char* const kSwModuleNames[] = {
    "Name", "ModuleVersion", "ModuleRelease", "ModuleFile",
    "Dependency",
};
const uint8_t kSwModuleFlags[] = {
    0x21, 0x21, 0x21, 0x23, 0x76,
};
const uint8_t kSwModuleTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kSwModuleType = {16, 21, "SwModule", 0, kSwModuleNames, kSwModuleFlags, kSwModuleTargets};

// 14 Recording
const char* const kRecordingNames[] = {
    "State", "Showing", "SelectionType", "ExpirationDate",
    "ExpirationTime", "BitRate", "Score", "UnusedAOBSOLETE",
    "StartDate", "StartTime", "StopDate", "StopTime",
    "Bookmark", "CancelReason", "CancelDate", "CancelTime",
    "ExplicitlyDeletedOBSOLETE", "Outage", "Part", "AudioModeOBSOLETE",
    "ErrorString", "RelatedPrefs", "DeletionDate", "DeletionTime",
    "RecordQuality", "ContentType", "ProgramSource", "ActualShowing",
    "StartPadding", "EndPadding", "ConflictsWithRecording", "NSecondsWakched",
    "NVisit", "SaveToTapeStatus", "CreatedBy", "ServiceRecordingPriority",
    "Clips", "Anchors", "StreamFileSize", "ExpirationExtended",
    "AuxInfos", "RecordingBehavior", "UsedBy", "DiskPartitionId",
    "SubPriority",
};
const uint8_t kRecordingFlags[] = {
    0x20, 0xA2, 0x20, 0x20, 0x20, 0x20, 0x20, 0x13, 0x10, 0x10, 0x10, 0x10,
    0xB2, 0x10, 0x10, 0x10, 0x10, 0xB2, 0xB2, 0x10, 0x11, 0x76, 0x10, 0x10,
    0x10, 0x10, 0x76, 0xB2, 0x10, 0x10, 0x76, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x76, 0x76, 0x10, 0x10, 0x76, 0x92, 0x10, 0x10, 0x10,
};
const uint8_t kRecordingTargets[] = {
    0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0,
    0, 34, 39, 0, 0, 51, 0, 0, 0, 0, 48, 7, 0, 0, 14, 0,
    0, 0, 0, 0, 113, 115, 0, 0, 114, 126, 0, 0, 0,
};
const DbSchemaType kRecordingType = {16, 61, "Recording", 0, kRecordingNames, kRecordingFlags, kRecordingTargets};

// 15 Bookmark
const char* const kBookmarkNames[] = {
    "TimeMs",
};
const uint8_t kBookmarkFlags[] = {
    0x20,
};
const uint8_t kBookmarkTargets[] = {
    0,
};
const DbSchemaType kBookmarkType = {16, 17, "Bookmark", 1, kBookmarkNames, kBookmarkFlags, kBookmarkTargets};

// 16 Enum
const char* const kEnumNames[] = {
    "Name", "Item",
};
const uint8_t kEnumFlags[] = {
    0x21, 0xB2,
};
const uint8_t kEnumTargets[] = {
    0, 17,
};
const DbSchemaType kEnumType = {16, 18, "Enum", 0, kEnumNames, kEnumFlags, kEnumTargets};

// 17 EnumItem
const char* const kEnumItemNames[] = {
    "Name", "Value", "PrintName", "AltName",
};
const uint8_t kEnumItemFlags[] = {
    0x21, 0x20, 0x21, 0x31,
};
const uint8_t kEnumItemTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kEnumItemType = {16, 20, "EnumItem", 1, kEnumItemNames, kEnumItemFlags, kEnumItemTargets};

// 18 Showcase
const char* const kShowcaseNames[] = {
    "Name", "Icon", "Banner", "Item",
    "InterstitialType", "InterstitialId", "ExpirationDate", "ExpirationTime",
    "Vantorel", "SequenceNumber", "InfoBalloon", "LoopSet",
    "AudioBackground", "AudioBackgroundPriority", "Mugshot", "Title",
    "Description", "BigBanner", "ClipPlayList", "ClipAvailableIcon",
    "LoopSetName", "AudioBackgroundName", "NoBanner", "NoDescriptionBox",
    "WienerDisplay", "Identifier", "Hidden", "DataSetName",
};
const uint8_t kShowcaseFlags[] = {
    0x21, 0x52, 0x52, 0xB2, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x52,
    0x52, 0x10, 0x52, 0x11, 0x11, 0x52, 0x92, 0x52, 0x31, 0x31, 0x10, 0x10,
    0x10, 0x31, 0x10, 0x11,
};
const uint8_t kShowcaseTargets[] = {
    0, 22, 22, 19, 0, 0, 0, 0, 0, 0, 0, 10, 89, 0, 22, 0,
    0, 22, 116, 22, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kShowcaseType = {16, 44, "Showcase", 0, kShowcaseNames, kShowcaseFlags, kShowcaseTargets};

// 19 ShowcaseItem
const char* const kShowcaseItemNames[] = {
    "Name", "Icon", "Package", "Program",
    "ExpirationDate", "ExpirationTime", "Affiliation", "Mugshot",
    "Description", "SubItemExpirationDate", "ClipPlayList", "Identifier",
    "LeadGeneration", "MinimumVersion",
};
const uint8_t kShowcaseItemFlags[] = {
    0x11, 0x52, 0x56, 0x56, 0x10, 0x10, 0x11, 0x52, 0x11, 0x38, 0x92, 0x31,
    0x56, 0x10,
};
const uint8_t kShowcaseItemTargets[] = {
    0, 22, 20, 3, 0, 0, 0, 22, 0, 0, 116, 0, 123, 0,
};
const DbSchemaType kShowcaseItemType = {16, 30, "ShowcaseItem", 1, kShowcaseItemNames, kShowcaseItemFlags, kShowcaseItemTargets};

// 20 Package
const char* const kPackageNames[] = {
    "Name", "Icon", "PreviewOBSOLETE", "Item",
    "Banner", "InfoBalloon", "LoopSet", "AudioBackground",
    "AudioBackgroundPriority", "ClipPlayList", "LoopSetName", "AudioBackgroundName",
    "NoBanner", "NoDescriptionBox", "WienerDisplay", "Identifier",
    "UniqueId",
};
const uint8_t kPackageFlags[] = {
    0x21, 0x52, 0x52, 0xB2, 0x52, 0x10, 0x52, 0x52, 0x10, 0x92, 0x31, 0x31,
    0x10, 0x10, 0x10, 0x31, 0x11,
};
const uint8_t kPackageTargets[] = {
    0, 22, 3, 21, 22, 0, 10, 89, 0, 116, 0, 0, 0, 0, 0, 0,
    0,
};
const DbSchemaType kPackageType = {16, 33, "Package", 0, kPackageNames, kPackageFlags, kPackageTargets};

// 21 PackageItem
const char* const kPackageItemNames[] = {
    "Name", "Icon", "Program", "ExpirationDate",
    "ExpirationTime", "Affiliation", "Mugshot", "Description",
    "Package", "SubItemExpirationDate", "ClipPlayList", "Identifier",
    "LeadGeneration", "MinimumVersion",
};
const uint8_t kPackageItemFlags[] = {
    0x11, 0x52, 0x56, 0x10, 0x10, 0x11, 0x52, 0x11, 0x56, 0x38, 0x92, 0x31,
    0x56, 0x10,
};
const uint8_t kPackageItemTargets[] = {
    0, 22, 3, 0, 0, 0, 22, 0, 20, 0, 116, 0, 123, 0,
};
const DbSchemaType kPackageItemType = {16, 30, "PackageItem", 1, kPackageItemNames, kPackageItemFlags, kPackageItemTargets};

// 22 Image
const char* const kImageNames[] = {
    "Name", "Format", "File",
};
const uint8_t kImageFlags[] = {
    0x21, 0x20, 0x23,
};
const uint8_t kImageTargets[] = {
    0, 0, 0,
};
const DbSchemaType kImageType = {16, 19, "Image", 0, kImageNames, kImageFlags, kImageTargets};

// 23 Headend
const char* const kHeadendNames[] = {
    "TmsHeadendId", "CommunityName", "CountyName", "State",
    "PostalCode", "Name", "TimeZone", "Lineup",
    "EncryptionKeys", "Location", "CityPostalCode",
};
const uint8_t kHeadendFlags[] = {
    0x21, 0x11, 0x11, 0x11, 0x31, 0x21, 0x10, 0xB2, 0x31, 0x11, 0xB2,
};
const uint8_t kHeadendTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 45, 0, 0, 56,
};
const DbSchemaType kHeadendType = {16, 27, "Headend", 0, kHeadendNames, kHeadendFlags, kHeadendTargets};

// 24 Channel
const char* const kChannelNames[] = {
    "TmsHeadendId", "Station", "Number", "ServiceTier",
    "ABChannelOBSOLETE", "SignalOBSOLETE", "Surf", "Record",
    "Favorite", "SourceIndex", "ApgChannel", "DisplayNumber",
    "NetworkData",
};
const uint8_t kChannelFlags[] = {
    0x11, 0x66, 0x20, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x56, 0x10,
    0xB2,
};
const uint8_t kChannelTargets[] = {
    0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 87, 0, 0,
};
const DbSchemaType kChannelType = {16, 29, "Channel", 1, kChannelNames, kChannelFlags, kChannelTargets};

// 25 ResourceGroup
const char* const kResourceGroupNames[] = {
    "Id", "Item", "CompressedFile", "Name",
};
const uint8_t kResourceGroupFlags[] = {
    0x20, 0xB2, 0x13, 0x11,
};
const uint8_t kResourceGroupTargets[] = {
    0, 26, 0, 0,
};
const DbSchemaType kResourceGroupType = {16, 20, "ResourceGroup", 0, kResourceGroupNames, kResourceGroupFlags, kResourceGroupTargets};

// 26 ResourceItem
const char* const kResourceItemNames[] = {
    "Id", "String", "Object", "File",
    "PreLoad",
};
const uint8_t kResourceItemFlags[] = {
    0x20, 0x11, 0x56, 0x13, 0x10,
};
const uint8_t kResourceItemTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kResourceItemType = {16, 21, "ResourceItem", 1, kResourceItemNames, kResourceItemFlags, kResourceItemTargets};

// 27 IndexAttr
const char* const kIndexAttrNames[] = {
    "Target", "Attribute", "Int", "String",
    "File", "Object",
};
const uint8_t kIndexAttrFlags[] = {
    0x6A, 0x28, 0x18, 0x19, 0x1B, 0x5A,
};
const uint8_t kIndexAttrTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kIndexAttrType = {16, 22, "IndexAttr", 1, kIndexAttrNames, kIndexAttrFlags, kIndexAttrTargets};

// 28 PreferencesOBSOLETE
const char* const kPreferencesOBSOLETENames[] = {
    "Progprefs",
};
const uint8_t kPreferencesOBSOLETEFlags[] = {
    0x66,
};
const uint8_t kPreferencesOBSOLETETargets[] = {
    29,
};
const DbSchemaType kPreferencesOBSOLETEType = {16, 17, "PreferencesOBSOLETE", 0, kPreferencesOBSOLETENames, kPreferencesOBSOLETEFlags, kPreferencesOBSOLETETargets};

// 29 ProgprefsOBSOLETE
const char* const kProgprefsOBSOLETENames[] = {
    "ShowType", "MpaaRating", "Country", "NetworkSource",
    "SourceType", "Advisory", "Actor", "GuestStar",
    "Director", "ExecProducer", "Producer", "Writer",
    "Host", "Genre",
};
const uint8_t kProgprefsOBSOLETEFlags[] = {
    0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76, 0x76,
    0x76, 0x76,
};
const uint8_t kProgprefsOBSOLETETargets[] = {
    30, 30, 31, 31, 30, 30, 31, 31, 31, 31, 31, 31, 31, 30,
};
const DbSchemaType kProgprefsOBSOLETEType = {16, 30, "ProgprefsOBSOLETE", 0, kProgprefsOBSOLETENames, kProgprefsOBSOLETEFlags, kProgprefsOBSOLETETargets};

// 30 IntMakchPrefOBSOLETE
const char* const kIntMakchPrefOBSOLETENames[] = {
    "Value", "Points",
};
const uint8_t kIntMakchPrefOBSOLETEFlags[] = {
    0x20, 0x20,
};
const uint8_t kIntMakchPrefOBSOLETETargets[] = {
    0, 0,
};
const DbSchemaType kIntMakchPrefOBSOLETEType = {16, 18, "IntMakchPrefOBSOLETE", 0, kIntMakchPrefOBSOLETENames, kIntMakchPrefOBSOLETEFlags, kIntMakchPrefOBSOLETETargets};

// 31 StringMakchPrefOBSOLETE
const char* const kStringMakchPrefOBSOLETENames[] = {
    "Value", "Points",
};
const uint8_t kStringMakchPrefOBSOLETEFlags[] = {
    0x21, 0x20,
};
const uint8_t kStringMakchPrefOBSOLETETargets[] = {
    0, 0,
};
const DbSchemaType kStringMakchPrefOBSOLETEType = {16, 18, "StringMakchPrefOBSOLETE", 0, kStringMakchPrefOBSOLETENames, kStringMakchPrefOBSOLETEFlags, kStringMakchPrefOBSOLETETargets};

// 32 Font
const char* const kFontNames[] = {
    "Name", "Format", "Font",
};
const uint8_t kFontFlags[] = {
    0x21, 0x20, 0x23,
};
const uint8_t kFontTargets[] = {
    0, 0, 0,
};
const DbSchemaType kFontType = {16, 19, "Font", 0, kFontNames, kFontFlags, kFontTargets};

// 33 ActorOBSOLETE
const char* const kActorOBSOLETENames[] = {
    "Name",
};
const uint8_t kActorOBSOLETEFlags[] = {
    0x21,
};
const uint8_t kActorOBSOLETETargets[] = {
    0,
};
const DbSchemaType kActorOBSOLETEType = {16, 17, "ActorOBSOLETE", 0, kActorOBSOLETENames, kActorOBSOLETEFlags, kActorOBSOLETETargets};

// 34 Outage
const char* const kOutageNames[] = {
    "Reason", "StartTimeMs", "DurationMs",
};
const uint8_t kOutageFlags[] = {
    0x20, 0x20, 0x20,
};
const uint8_t kOutageTargets[] = {
    0, 0, 0,
};
const DbSchemaType kOutageType = {16, 19, "Outage", 1, kOutageNames, kOutageFlags, kOutageTargets};

// 35 ScheduledActionOBSOLETE
const char* const kScheduledActionOBSOLETENames[] = {
    "Date", "Time", "Action", "Recording",
    "ToDelete",
};
const uint8_t kScheduledActionOBSOLETEFlags[] = {
    0x20, 0x20, 0x20, 0x56, 0x76,
};
const uint8_t kScheduledActionOBSOLETETargets[] = {
    0, 0, 0, 14, 14,
};
const DbSchemaType kScheduledActionOBSOLETEType = {16, 21, "ScheduledActionOBSOLETE", 0, kScheduledActionOBSOLETENames, kScheduledActionOBSOLETEFlags, kScheduledActionOBSOLETETargets};

// 36 ViewerEventGroupOBSOLETE
const char* const kViewerEventGroupOBSOLETENames[] = {
    "Date", "Time", "Event", "ViewerId",
};
const uint8_t kViewerEventGroupOBSOLETEFlags[] = {
    0x20, 0x20, 0x72, 0x20,
};
const uint8_t kViewerEventGroupOBSOLETETargets[] = {
    0, 0, 37, 0,
};
const DbSchemaType kViewerEventGroupOBSOLETEType = {16, 20, "ViewerEventGroupOBSOLETE", 0, kViewerEventGroupOBSOLETENames, kViewerEventGroupOBSOLETEFlags, kViewerEventGroupOBSOLETETargets};

// 37 ViewerEventOBSOLETE
const char* const kViewerEventOBSOLETENames[] = {
    "DateOfEvent", "TimeOfEvent", "DateOfContent", "TimeOfContent",
    "Action", "StationTmsId",
};
const uint8_t kViewerEventOBSOLETEFlags[] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x21,
};
const uint8_t kViewerEventOBSOLETETargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kViewerEventOBSOLETEType = {16, 22, "ViewerEventOBSOLETE", 0, kViewerEventOBSOLETENames, kViewerEventOBSOLETEFlags, kViewerEventOBSOLETETargets};

// 39 RecordingPart
const char* const kRecordingPartNames[] = {
    "Begin", "End", "File", "Checksum",
    "CommercialSkipOffset",
};
const uint8_t kRecordingPartFlags[] = {
    0x10, 0x10, 0x23, 0x11, 0x30,
};
const uint8_t kRecordingPartTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kRecordingPartType = {16, 21, "RecordingPart", 1, kRecordingPartNames, kRecordingPartFlags, kRecordingPartTargets};

// 40 ObjectType
const char* const kObjectTypeNames[] = {
    "Name", "Index", "Attribute", "Subobject",
    "Derived", "Obsolete",
};
const uint8_t kObjectTypeFlags[] = {
    0x21, 0x20, 0xB2, 0x10, 0x10, 0x10,
};
const uint8_t kObjectTypeTargets[] = {
    0, 0, 41, 0, 0, 0,
};
const DbSchemaType kObjectTypeType = {16, 22, "ObjectType", 0, kObjectTypeNames, kObjectTypeFlags, kObjectTypeTargets};

// 41 ObjectAttribute
const char* const kObjectAttributeNames[] = {
    "Name", "Index", "Type", "Subtype",
    "Arity", "Dependency", "Level", "Subobject",
    "Deprecated", "DefaultInt", "DefaultString",
};
const uint8_t kObjectAttributeFlags[] = {
    0x21, 0x20, 0x20, 0x11, 0x20, 0x10, 0x20, 0x10, 0x10, 0x10, 0x11,
};
const uint8_t kObjectAttributeTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kObjectAttributeType = {16, 27, "ObjectAttribute", 1, kObjectAttributeNames, kObjectAttributeFlags, kObjectAttributeTargets};

// 42 SignalSource
const char* const kSignalSourceNames[] = {
    "SignalType", "ProviderName", "Connector", "Channel",
    "Headend", "Component", "ComponentCode", "Lineup",
    "LineupSubId", "RFChannel", "DBSRemoteMethod", "EnterKeyRequired",
    "RecieverNumDigits", "CableBoxCodeNum", "Inventory", "TunerDigitDelay",
    "UnattendedTunerDigitDelay", "LineupType", "ChannelCloset", "CableBoxBrand",
    "VariableBitrate",
};
const uint8_t kSignalSourceFlags[] = {
    0x10, 0x11, 0x10, 0xB2, 0x56, 0x56, 0x56, 0x56, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x11, 0x10, 0x10, 0x30, 0xB2, 0x11, 0x10,
};
const uint8_t kSignalSourceTargets[] = {
    0, 0, 0, 24, 23, 47, 46, 23, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 24, 0, 0,
};
const DbSchemaType kSignalSourceType = {16, 37, "SignalSource", 1, kSignalSourceNames, kSignalSourceFlags, kSignalSourceTargets};

// 43 Setup
const char* const kSetupNames[] = {
    "PostalCodeOBSOLETE", "Source", "TimeZoneOBSOLETE", "DaylightSavingsPolicyOBSOLETE",
    "SoundVolumeOBSOLETE", "PhoneNumberOBSOLETE", "NetConnectionOBSOLETE", "CableType",
    nullptr, "LastChannelNumOBSOLETE", "AudioSourceOBSOLETE", "MusicVolumeOBSOLETE",
    "LastCallAttemptOBSOLETE", "LastSuccessCallOBSOLETE", "DebugModeOBSOLETE", "DemoModeOBSOLETE",
    "LastCallStatusOBSOLETE", "RecordQualityOBSOLETE", "CompleteOBSOLETE", "NextCallAttemptOBSOLETE",
    "LocalAccessDigitOBSOLETE", "LongDistAccessDigitOBSOLETE", "DisableCallWaitingOBSOLETE", "DisableCallWaitingCodeOBSOLETE",
    "HasPulseDialingOBSOLETE", "AreaCodeOBSOLETE", "CountryCodeOBSOLETE", "InventoryFileOBSOLETE",
    "NoPrivateBackhaulOBSOLETE", nullptr, nullptr, "BackgroundHourOBSOLETE",
    "SerialNumberOBSOLETE", "DisableAutoRecOBSOLETE", "ServiceInfoOBSOLETE", "DialPrefixOBSOLETE",
    "DialMethodOBSOLETE", "DialHookCheckOBSOLETE", "DialToneCheckOBSOLETE", "CallWaitingPrefixOBSOLETE",
    "LastChannelOBSOLETE", "DemoModeKeyOBSOLETE", "BannerTimeoutOBSOLETE", "LoopingDemoModeOBSOLETE",
    "ThumbsLogMagicNumberOBSOLETE", "AdvancedThemeOBSOLETE", "RemoteAddressOBSOLETE", "VCRIrCodeNumOBSOLETE",
    "SetupDateOBSOLETE", "DolbyDigitalOBSOLETE", "AudioLanguageOBSOLETE", "AspectRatioOBSOLETE",
    "RFOutputChannelOBSOLETE", "ScartSettingsOBSOLETE", "FrontIRBlasterOBSOLETE", "AlternateBitratesOBSOLETE",
    "TunerCountOBSOLETE",
};
const uint8_t kSetupFlags[] = {
    0x11, 0xB2, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x11, 0x10, 0, 0, 0x10, 0x11, 0x10, 0x92, 0x11,
    0x10, 0x10, 0x10, 0x11, 0x56, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x92, 0x10, 0x10, 0x10,
};
const uint8_t kSetupTargets[] = {
    0, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 61, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 102, 0, 0, 0,
};
const DbSchemaType kSetupType = {16, 73, "Setup", 0, kSetupNames, kSetupFlags, kSetupTargets};

// 44 HeadendDayOBSOLETE
const char* const kHeadendDayOBSOLETENames[] = {
    "Headend", "StationDay",
};
const uint8_t kHeadendDayOBSOLETEFlags[] = {
    0x66, 0x76,
};
const uint8_t kHeadendDayOBSOLETETargets[] = {
    23, 6,
};
const DbSchemaType kHeadendDayOBSOLETEType = {16, 18, "HeadendDayOBSOLETE", 0, kHeadendDayOBSOLETENames, kHeadendDayOBSOLETEFlags, kHeadendDayOBSOLETETargets};

// 45 Lineup
const char* const kLineupNames[] = {
    "Name", "Type", "Channel",
};
const uint8_t kLineupFlags[] = {
    0x21, 0x20, 0xB2,
};
const uint8_t kLineupTargets[] = {
    0, 0, 24,
};
const DbSchemaType kLineupType = {16, 19, "Lineup", 1, kLineupNames, kLineupFlags, kLineupTargets};

// 46 ComponentCode
const char* const kComponentCodeNames[] = {
    "Name", "Code",
};
const uint8_t kComponentCodeFlags[] = {
    0x11, 0x21,
};
const uint8_t kComponentCodeTargets[] = {
    0, 0,
};
const DbSchemaType kComponentCodeType = {16, 18, "ComponentCode", 0, kComponentCodeNames, kComponentCodeFlags, kComponentCodeTargets};

// 47 Component
const char* const kComponentNames[] = {
    "Name", "Type", "Code",
};
const uint8_t kComponentFlags[] = {
    0x21, 0x20, 0x76,
};
const uint8_t kComponentTargets[] = {
    0, 0, 46,
};
const DbSchemaType kComponentType = {16, 19, "Component", 0, kComponentNames, kComponentFlags, kComponentTargets};

// 48 Episodia
const char* const kEpisodiaNames[] = {
    "Series", "Program", "Station", "ProcessedOBSOLETE",
    "ProcessedDate", "ProcessedTime", "RecordQuality", "Type",
    "DayOfWeekOBSOLETE", "Duration", "StartTimeOBSOLETE", "DayOfWeekLocal",
    "StartTimeLocal", "MaxRecordings", "KeepTime", "Priority",
    "ProcessedStation", "StartTimePadding", "EndTimePadding", "Theme",
    "FirstRunOBSOLETE", "CaptureRequestOBSOLETE", "CaptureRequestName", "ShowStatus",
};
const uint8_t kEpisodiaFlags[] = {
    0x56, 0x56, 0x56, 0x72, 0x30, 0x30, 0x10, 0x10, 0x30, 0x10, 0x10, 0x30,
    0x10, 0x10, 0x10, 0x10, 0x76, 0x10, 0x10, 0x56, 0x10, 0x56, 0x11, 0x10,
};
const uint8_t kEpisodiaTargets[] = {
    4, 3, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    5, 0, 0, 75, 0, 109, 0, 0,
};
const DbSchemaType kEpisodiaType = {16, 40, "Episodia", 0, kEpisodiaNames, kEpisodiaFlags, kEpisodiaTargets};

// 49 SoundFile
const char* const kSoundFileNames[] = {
    "Name", "Format", "Sound",
};
const uint8_t kSoundFileFlags[] = {
    0x21, 0x20, 0x23,
};
const uint8_t kSoundFileTargets[] = {
    0, 0, 0,
};
const DbSchemaType kSoundFileType = {16, 19, "SoundFile", 0, kSoundFileNames, kSoundFileFlags, kSoundFileTargets};

// 50 PostalCode
const char* const kPostalCodeNames[] = {
    "PostalCode", "Headend", "Location",
};
const uint8_t kPostalCodeFlags[] = {
    0x21, 0x76, 0x11,
};
const uint8_t kPostalCodeTargets[] = {
    0, 23, 0,
};
const DbSchemaType kPostalCodeType = {16, 19, "PostalCode", 0, kPostalCodeNames, kPostalCodeFlags, kPostalCodeTargets};

// 51 PrefsElement
const char* const kPrefsElementNames[] = {
    "Viewer", "Type", "Thumbsness", "IntKeyValue",
    "StringKeyValue", "Points", "Item", "Vector",
};
const uint8_t kPrefsElementFlags[] = {
    0x21, 0x20, 0x10, 0x10, 0x11, 0x10, 0x56, 0x30,
};
const uint8_t kPrefsElementTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kPrefsElementType = {16, 24, "PrefsElement", 0, kPrefsElementNames, kPrefsElementFlags, kPrefsElementTargets};

// 52 Person
const char* const kPersonNames[] = {
    "Name", "Role", "Star",
};
const uint8_t kPersonFlags[] = {
    0x21, 0x30, 0x10,
};
const uint8_t kPersonTargets[] = {
    0, 0, 0,
};
const DbSchemaType kPersonType = {16, 19, "Person", 0, kPersonNames, kPersonFlags, kPersonTargets};

// 53 Genre
const char* const kGenreNames[] = {
    "Value", "Child", "Name",
};
const uint8_t kGenreFlags[] = {
    0x20, 0x76, 0x31,
};
const uint8_t kGenreTargets[] = {
    0, 53, 0,
};
const DbSchemaType kGenreType = {16, 19, "Genre", 0, kGenreNames, kGenreFlags, kGenreTargets};

// 54 ShowingDerivedOBSOLETE
const char* const kShowingDerivedOBSOLETENames[] = {
    "Station", "Program", "Date", "Time",
    "Showing", "Duration", "TvRating",
};
const uint8_t kShowingDerivedOBSOLETEFlags[] = {
    0x52, 0x52, 0x10, 0x10, 0x52, 0x10, 0x10,
};
const uint8_t kShowingDerivedOBSOLETETargets[] = {
    5, 3, 0, 0, 7, 0, 0,
};
const DbSchemaType kShowingDerivedOBSOLETEType = {16, 23, "ShowingDerivedOBSOLETE", 0, kShowingDerivedOBSOLETENames, kShowingDerivedOBSOLETEFlags, kShowingDerivedOBSOLETETargets};

// 55 SeriesStationOBSOLETE
const char* const kSeriesStationOBSOLETENames[] = {
    "StationId", "Day",
};
const uint8_t kSeriesStationOBSOLETEFlags[] = {
    0x20, 0x30,
};
const uint8_t kSeriesStationOBSOLETETargets[] = {
    0, 0,
};
const DbSchemaType kSeriesStationOBSOLETEType = {16, 18, "SeriesStationOBSOLETE", 0, kSeriesStationOBSOLETENames, kSeriesStationOBSOLETEFlags, kSeriesStationOBSOLETETargets};

// 56 CityPostalCode
const char* const kCityPostalCodeNames[] = {
    "CommunityName", "PostalCode",
};
const uint8_t kCityPostalCodeFlags[] = {
    0x31, 0x21,
};
const uint8_t kCityPostalCodeTargets[] = {
    0, 0,
};
const DbSchemaType kCityPostalCodeType = {16, 18, "CityPostalCode", 1, kCityPostalCodeNames, kCityPostalCodeFlags, kCityPostalCodeTargets};

// 57 IrFormat
const char* const kIrFormatNames[] = {
    "Id", "Option", "Oukcode", "Logic1",
    "Logic0", "Lead", "Repeat", "End",
    "Timedb1", "Timedb2", "Timedb3", "Timedw1",
    "Timedw2", "Word1", "Word2", "SubroutineOBSOLETE",
};
const uint8_t kIrFormatFlags[] = {
    0x20, 0x30, 0x30, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x11,
};
const uint8_t kIrFormatTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kIrFormatType = {16, 32, "IrFormat", 0, kIrFormatNames, kIrFormatFlags, kIrFormatTargets};

// 58 IrBlastData
const char* const kIrBlastDataNames[] = {
    "Code", "DevType", "Format", "Carrier",
    "Syscode", "SubroutineOBSOLETE", "KeyCodes", "NumRepeats",
    "DigitDelay",
};
const uint8_t kIrBlastDataFlags[] = {
    0x20, 0x21, 0x20, 0x20, 0x20, 0x11, 0x30, 0x10, 0x10,
};
const uint8_t kIrBlastDataTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kIrBlastDataType = {16, 25, "IrBlastData", 0, kIrBlastDataNames, kIrBlastDataFlags, kIrBlastDataTargets};

// 59 MessageOBSOLETE
const char* const kMessageOBSOLETENames[] = {
    "Title", "Body", "MessageId", "Priority",
    "SaveResponse", "Response", "Choice", "RepeatCounter",
    "ExpirationDate",
};
const uint8_t kMessageOBSOLETEFlags[] = {
    0x21, 0x11, 0x11, 0x20, 0x20, 0x10, 0x31, 0x20, 0x10,
};
const uint8_t kMessageOBSOLETETargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kMessageOBSOLETEType = {16, 25, "MessageOBSOLETE", 0, kMessageOBSOLETENames, kMessageOBSOLETEFlags, kMessageOBSOLETETargets};

// 60 VideoClip
const char* const kVideoClipNames[] = {
    "Name", "File",
};
const uint8_t kVideoClipFlags[] = {
    0x21, 0x23,
};
const uint8_t kVideoClipTargets[] = {
    0, 0,
};
const DbSchemaType kVideoClipType = {16, 18, "VideoClip", 0, kVideoClipNames, kVideoClipFlags, kVideoClipTargets};

// 61 ServiceInfo
const char* const kServiceInfoNames[] = {
    "SwSystemNameOBSOLETE", "LastCleanupDateOBSOLETE", "LastCleanupTimeOBSOLETE", "CallInProgressOBSOLETE",
    "DialConfigOBSOLETE", "DialInNumOBSOLETE", "DialInAreaCodeOBSOLETE", "DialInPrefixOBSOLETE",
    "LocalAreaCodeOBSOLETE", "LastDialInUpdateTimeOBSOLETE", "AuthTollFreeOBSOLETE", "TollFreeNumOBSOLETE",
    "CallStatusInfoOBSOLETE", "ForceBackhaulOBSOLETE", "PublicLogFilterOBSOLETE", "LastSuccessPGDCallOBSOLETE",
    "BackhaulDataOnOBSOLETE", "PersonalDataOnOBSOLETE", "ClientTokenOBSOLETE", "LastPrivBackhaulOBSOLETE",
    "AltPlanYStationIDOBSOLETE", "DataGroupListOBSOLETE", "SequenceCookieOBSOLETE",
};
const uint8_t kServiceInfoFlags[] = {
    0x11, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x11, 0x11, 0x10, 0x10, 0x11,
    0x11, 0x10, 0x11, 0x10, 0x10, 0x10, 0x11, 0x10, 0x11, 0x31, 0x11,
};
const uint8_t kServiceInfoTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kServiceInfoType = {16, 39, "ServiceInfo", 1, kServiceInfoNames, kServiceInfoFlags, kServiceInfoTargets};

// 62 IrKeluFormat
const char* const kIrKeluFormatNames[] = {
    "DeviceName", "TimeSpacer", "Dig0", "Dig1",
    "Dig2", "Dig3", "Dig4", "Dig5",
    "Dig6", "Dig7", "Dig8", "Dig9",
    "Enter", "PowerToggle", "PowerOn", "PowerOff",
    "ChanUp", "ChanDown", "SurfingDelay", "RecordingDelay",
    "Play", "Pause", "Stop", "Record",
    "Prefix", "PrefixTime", "Suffix", "SuffixTime",
};
const uint8_t kIrKeluFormatFlags[] = {
    0x21, 0x10, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
    0x30, 0x10, 0x30, 0x10,
};
const uint8_t kIrKeluFormatTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kIrKeluFormatType = {16, 44, "IrKeluFormat", 0, kIrKeluFormatNames, kIrKeluFormatFlags, kIrKeluFormatTargets};

// 63 MessageBoardOBSOLETE
const char* const kMessageBoardOBSOLETENames[] = {
    "NewMessageCount", "NextWrvnDisplayDate", "NextWrvnDisplayTime",
};
const uint8_t kMessageBoardOBSOLETEFlags[] = {
    0x10, 0x10, 0x10,
};
const uint8_t kMessageBoardOBSOLETETargets[] = {
    0, 0, 0,
};
const DbSchemaType kMessageBoardOBSOLETEType = {16, 19, "MessageBoardOBSOLETE", 0, kMessageBoardOBSOLETENames, kMessageBoardOBSOLETEFlags, kMessageBoardOBSOLETETargets};

// 64 MessageItem
const char* const kMessageItemNames[] = {
    "Subject", "From", "FromId", "Body",
    "MessageId", "Priority", "ExpirationDate", "DateGenerated",
    "TimeGenerated", "DateRead", "TimeRead", "MessageFlags",
    "Deleted", "Destination", "DisplayFrequency", "WrvnCountRemaining",
    "LocalMessageType",
};
const uint8_t kMessageItemFlags[] = {
    0x11, 0x11, 0x10, 0x11, 0x11, 0x10, 0x10, 0x20, 0x20, 0x10, 0x10, 0x10,
    0x10, 0x30, 0x10, 0x10, 0x10,
};
const uint8_t kMessageItemTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,
};
const DbSchemaType kMessageItemType = {16, 33, "MessageItem", 0, kMessageItemNames, kMessageItemFlags, kMessageItemTargets};

// 65 DataSet
const char* const kDataSetNames[] = {
    "Name", "Date", "Data", "ExpirationPolicy",
    "GcZapPolicy",
};
const uint8_t kDataSetFlags[] = {
    0x21, 0x20, 0x76, 0x10, 0x10,
};
const uint8_t kDataSetTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kDataSetType = {16, 21, "DataSet", 0, kDataSetNames, kDataSetFlags, kDataSetTargets};

// 66 AreaCode
const char* const kAreaCodeNames[] = {
    "DBAreaCode", "CityPhoneNum",
};
const uint8_t kAreaCodeFlags[] = {
    0x21, 0xB2,
};
const uint8_t kAreaCodeTargets[] = {
    0, 67,
};
const DbSchemaType kAreaCodeType = {16, 18, "AreaCode", 0, kAreaCodeNames, kAreaCodeFlags, kAreaCodeTargets};

// 67 CityPhoneNum
const char* const kCityPhoneNumNames[] = {
    "City", "PhoneNum",
};
const uint8_t kCityPhoneNumFlags[] = {
    0x21, 0x21,
};
const uint8_t kCityPhoneNumTargets[] = {
    0, 0,
};
const DbSchemaType kCityPhoneNumType = {16, 18, "CityPhoneNum", 1, kCityPhoneNumNames, kCityPhoneNumFlags, kCityPhoneNumTargets};

// 68 User
const char* const kUserNames[] = {
    "Login", "Password", "TVRating", "MPAARating",
    "TVAdvisorys", "BlockedStation", "SpendingLimit", "BlockSwikch",
    "ApgUser", "PasswordDelay", "AutoLockOBSOLETE", "TvAdvisory",
    "AutoRelock",
};
const uint8_t kUserFlags[] = {
    0x21, 0x21, 0x20, 0x20, 0x20, 0x76, 0x10, 0x10, 0x56, 0x10, 0x10, 0xB2,
    0x10,
};
const uint8_t kUserTargets[] = {
    0, 0, 0, 0, 0, 5, 0, 0, 101, 0, 0, 118, 0,
};
const DbSchemaType kUserType = {16, 29, "User", 0, kUserNames, kUserFlags, kUserTargets};

// 69 SeriesCorrelation
const char* const kSeriesCorrelationNames[] = {
    "SeriesId", "Contributor", "Package",
};
const uint8_t kSeriesCorrelationFlags[] = {
    0x21, 0xB2, 0x10,
};
const uint8_t kSeriesCorrelationTargets[] = {
    0, 70, 0,
};
const DbSchemaType kSeriesCorrelationType = {16, 19, "SeriesCorrelation", 0, kSeriesCorrelationNames, kSeriesCorrelationFlags, kSeriesCorrelationTargets};

// 70 CorrelationContributor
const char* const kCorrelationContributorNames[] = {
    "SeriesId", "Correlation",
};
const uint8_t kCorrelationContributorFlags[] = {
    0x21, 0x20,
};
const uint8_t kCorrelationContributorTargets[] = {
    0, 0,
};
const DbSchemaType kCorrelationContributorType = {16, 18, "CorrelationContributor", 1, kCorrelationContributorNames, kCorrelationContributorFlags, kCorrelationContributorTargets};

// 71 UserInterfaceOBSOLETE
const char* const kUserInterfaceOBSOLETENames[] = {
    "Name", "Global", "Context", "DefaultContext",
};
const uint8_t kUserInterfaceOBSOLETEFlags[] = {
    0x21, 0x76, 0x76, 0x56,
};
const uint8_t kUserInterfaceOBSOLETETargets[] = {
    0, 72, 73, 73,
};
const DbSchemaType kUserInterfaceOBSOLETEType = {16, 20, "UserInterfaceOBSOLETE", 0, kUserInterfaceOBSOLETENames, kUserInterfaceOBSOLETEFlags, kUserInterfaceOBSOLETETargets};

// 72 QeloGlobalOBSOLETE
const char* const kQeloGlobalOBSOLETENames[] = {
    "Name", "File", "Resource",
};
const uint8_t kQeloGlobalOBSOLETEFlags[] = {
    0x21, 0x23, 0x76,
};
const uint8_t kQeloGlobalOBSOLETETargets[] = {
    0, 0, 0,
};
const DbSchemaType kQeloGlobalOBSOLETEType = {16, 19, "QeloGlobalOBSOLETE", 0, kQeloGlobalOBSOLETENames, kQeloGlobalOBSOLETEFlags, kQeloGlobalOBSOLETETargets};

// 73 QeloContextOBSOLETE
const char* const kQeloContextOBSOLETENames[] = {
    "Name", "Id", "File", "Resource",
};
const uint8_t kQeloContextOBSOLETEFlags[] = {
    0x21, 0x21, 0x23, 0x76,
};
const uint8_t kQeloContextOBSOLETETargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kQeloContextOBSOLETEType = {16, 20, "QeloContextOBSOLETE", 0, kQeloContextOBSOLETENames, kQeloContextOBSOLETEFlags, kQeloContextOBSOLETETargets};

// 74 DatabaseState
const char* const kDatabaseStateNames[] = {
    "VersionMajor", "VersionMinor", "GcCompletionDate", "GcCompletionTime",
    "GcIndexCompletionDate", "GcIndexCompletionTime", "ZapRequest",
};
const uint8_t kDatabaseStateFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x30,
};
const uint8_t kDatabaseStateTargets[] = {
    0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kDatabaseStateType = {16, 23, "DatabaseState", 0, kDatabaseStateNames, kDatabaseStateFlags, kDatabaseStateTargets};

// 75 Theme
const char* const kThemeNames[] = {
    "Name", "Director", "Actor", "KeywordPhrase",
    "GenreFilterPath", "ThemeType", "DirectorOp", "ActorOp",
    "KeywordPhraseOp", "Episodia", "StartTimeLocal", "Duration",
    "DayOfWeekLocal",
};
const uint8_t kThemeFlags[] = {
    0x11, 0x31, 0x31, 0x31, 0x30, 0x10, 0x30, 0x30, 0x30, 0x7A, 0x10, 0x10,
    0x30,
};
const uint8_t kThemeTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0,
};
const DbSchemaType kThemeType = {16, 29, "Theme", 0, kThemeNames, kThemeFlags, kThemeTargets};

// 76 ApgBoot
const char* const kApgBootNames[] = {
    "RootCategorySystem", "CaScid", "PipScid", "Networks",
};
const uint8_t kApgBootFlags[] = {
    0x52, 0x10, 0x10, 0xB2,
};
const uint8_t kApgBootTargets[] = {
    77, 0, 0, 79,
};
const DbSchemaType kApgBootType = {16, 20, "ApgBoot", 0, kApgBootNames, kApgBootFlags, kApgBootTargets};

// 77 ApgCategorySystem
const char* const kApgCategorySystemNames[] = {
    "Title", "Labels",
};
const uint8_t kApgCategorySystemFlags[] = {
    0x21, 0xB2,
};
const uint8_t kApgCategorySystemTargets[] = {
    0, 81,
};
const DbSchemaType kApgCategorySystemType = {16, 18, "ApgCategorySystem", 0, kApgCategorySystemNames, kApgCategorySystemFlags, kApgCategorySystemTargets};

// 78 ApgFrequency
const char* const kApgFrequencyNames[] = {
    "Parameters", "Lnb",
};
const uint8_t kApgFrequencyFlags[] = {
    0x20, 0x30,
};
const uint8_t kApgFrequencyTargets[] = {
    0, 0,
};
const DbSchemaType kApgFrequencyType = {16, 18, "ApgFrequency", 1, kApgFrequencyNames, kApgFrequencyFlags, kApgFrequencyTargets};

// 79 ApgNetwork
const char* const kApgNetworkNames[] = {
    "NetworkId", "Satellite",
};
const uint8_t kApgNetworkFlags[] = {
    0x20, 0xB2,
};
const uint8_t kApgNetworkTargets[] = {
    0, 80,
};
const DbSchemaType kApgNetworkType = {16, 18, "ApgNetwork", 1, kApgNetworkNames, kApgNetworkFlags, kApgNetworkTargets};

// 80 ApgSatellite
const char* const kApgSatelliteNames[] = {
    "OrbitalPosition", "Direction", "Frequency",
};
const uint8_t kApgSatelliteFlags[] = {
    0x20, 0x20, 0xB2,
};
const uint8_t kApgSatelliteTargets[] = {
    0, 0, 78,
};
const DbSchemaType kApgSatelliteType = {16, 19, "ApgSatellite", 1, kApgSatelliteNames, kApgSatelliteFlags, kApgSatelliteTargets};

// 81 ApgCategoryLabel
const char* const kApgCategoryLabelNames[] = {
    "Index", "Subcategory", "FCoreSet", "Label",
    "AboutText",
};
const uint8_t kApgCategoryLabelFlags[] = {
    0x20, 0x56, 0x20, 0x21, 0x11,
};
const uint8_t kApgCategoryLabelTargets[] = {
    0, 77, 0, 0, 0,
};
const DbSchemaType kApgCategoryLabelType = {16, 21, "ApgCategoryLabel", 1, kApgCategoryLabelNames, kApgCategoryLabelFlags, kApgCategoryLabelTargets};

// 82 ApgProgram
const char* const kApgProgramNames[] = {
    "Category", "CwpDescription",
};
const uint8_t kApgProgramFlags[] = {
    0x30, 0x31,
};
const uint8_t kApgProgramTargets[] = {
    0, 0,
};
const DbSchemaType kApgProgramType = {16, 18, "ApgProgram", 1, kApgProgramNames, kApgProgramFlags, kApgProgramTargets};

// 83 BitrateEstimate
const char* const kBitrateEstimateNames[] = {
    "ProgramGuideSource", "Genre", "Bitrate",
};
const uint8_t kBitrateEstimateFlags[] = {
    0x20, 0x30, 0x30,
};
const uint8_t kBitrateEstimateTargets[] = {
    0, 0, 0,
};
const DbSchemaType kBitrateEstimateType = {16, 19, "BitrateEstimate", 0, kBitrateEstimateNames, kBitrateEstimateFlags, kBitrateEstimateTargets};

// 84 VismoraState
const char* const kVismoraStateNames[] = {
    "LockState", "LastChannel", "AutoDetect", "GuideStyle",
    "GuideChannelList", "StandbyModeActive", "SerialLoggingHistory", "DemoMode",
    "NowShowingSortOrder",
};
const uint8_t kVismoraStateFlags[] = {
    0x10, 0x92, 0x10, 0x10, 0x10, 0x10, 0x31, 0x10, 0x10,
};
const uint8_t kVismoraStateTargets[] = {
    0, 24, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kVismoraStateType = {16, 25, "VismoraState", 0, kVismoraStateNames, kVismoraStateFlags, kVismoraStateTargets};

// 85 Test3
const char* const kTest3Names[] = {
    "Test3Object", "OptionalFile",
};
const uint8_t kTest3Flags[] = {
    0x76, 0x33,
};
const uint8_t kTest3Targets[] = {
    85, 0,
};
const DbSchemaType kTest3Type = {16, 18, "Test3", 0, kTest3Names, kTest3Flags, kTest3Targets};

// 86 ApgPip
const char* const kApgPipNames[] = {
    "Pip",
};
const uint8_t kApgPipFlags[] = {
    0x30,
};
const uint8_t kApgPipTargets[] = {
    0,
};
const DbSchemaType kApgPipType = {16, 17, "ApgPip", 0, kApgPipNames, kApgPipFlags, kApgPipTargets};

// 87 ApgChannel
const char* const kApgChannelNames[] = {
    "GuideInclusionExpr", "PipApgObjectId", "PipMessageTag", "CanBeViewed",
    "SourceId", "ShortName", "ChannelDefinition", nullptr,
    nullptr, nullptr, nullptr, "NetworkIdOBSOLETE",
    "AboutText", "CwpDescription", "DefaultProgram", "AdditionalNetworkId",
    "PipFrequencyIndex", "PipChannelNumber", "PipMessageNumber", "ApgObjectId",
    "ChannelPipIndicator", "LogoIndex", "BackupLogoIndex", "ConditionalDescriptorExpr",
    "LongName", "Category", "FrameHeaderNetworkId", "TransmitNetworkId",
};
const uint8_t kApgChannelFlags[] = {
    0x30, 0x30, 0x30, 0x10, 0x20, 0x11, 0xB2, 0, 0, 0, 0, 0x10,
    0x11, 0x11, 0x56, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x30,
    0x11, 0x30, 0x10, 0x10,
};
const uint8_t kApgChannelTargets[] = {
    0, 0, 0, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 0, 3, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kApgChannelType = {16, 44, "ApgChannel", 0, kApgChannelNames, kApgChannelFlags, kApgChannelTargets};

// 88 ApgChannelDefinition
const char* const kApgChannelDefinitionNames[] = {
    "ChannelExpression", "ServiceType", "Spi", "NumberOfStreams",
    "FrequencyIndex", "StreamType", "Scid", "LanguageCode",
    "AboutText", "ServiceLabel",
};
const uint8_t kApgChannelDefinitionFlags[] = {
    0x30, 0x20, 0x20, 0x20, 0x10, 0x30, 0x30, 0x30, 0x31, 0x31,
};
const uint8_t kApgChannelDefinitionTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kApgChannelDefinitionType = {16, 26, "ApgChannelDefinition", 1, kApgChannelDefinitionNames, kApgChannelDefinitionFlags, kApgChannelDefinitionTargets};

// 89 AudioBackground
const char* const kAudioBackgroundNames[] = {
    "Enter", "Loop", "Name",
};
const uint8_t kAudioBackgroundFlags[] = {
    0x92, 0x92, 0x11,
};
const uint8_t kAudioBackgroundTargets[] = {
    90, 90, 0,
};
const DbSchemaType kAudioBackgroundType = {16, 19, "AudioBackground", 0, kAudioBackgroundNames, kAudioBackgroundFlags, kAudioBackgroundTargets};

// 90 AudioBackgroundItem
const char* const kAudioBackgroundItemNames[] = {
    "AudioClip", "PlaybackFrequency", "LastPlaybackTime",
};
const uint8_t kAudioBackgroundItemFlags[] = {
    0x52, 0x10, 0x10,
};
const uint8_t kAudioBackgroundItemTargets[] = {
    91, 0, 0,
};
const DbSchemaType kAudioBackgroundItemType = {16, 19, "AudioBackgroundItem", 1, kAudioBackgroundItemNames, kAudioBackgroundItemFlags, kAudioBackgroundItemTargets};

// 91 SubRecording
const char* const kSubRecordingNames[] = {
    "Recording", "OffsetSeconds", "OffsetNanos", "DurationSeconds",
    "DurationNanos",
};
const uint8_t kSubRecordingFlags[] = {
    0x52, 0x10, 0x10, 0x10, 0x10,
};
const uint8_t kSubRecordingTargets[] = {
    14, 0, 0, 0, 0,
};
const DbSchemaType kSubRecordingType = {16, 21, "SubRecording", 0, kSubRecordingNames, kSubRecordingFlags, kSubRecordingTargets};

// 92 ApgSchedule
const char* const kApgScheduleNames[] = {
    "ApgObjectId", "StartTime", "Duration", "Showing",
};
const uint8_t kApgScheduleFlags[] = {
    0x20, 0x20, 0x20, 0xB2,
};
const uint8_t kApgScheduleTargets[] = {
    0, 0, 0, 7,
};
const DbSchemaType kApgScheduleType = {16, 20, "ApgSchedule", 1, kApgScheduleNames, kApgScheduleFlags, kApgScheduleTargets};

// 93 ApgScheduleEvent
const char* const kApgScheduleEventNames[] = {
    "PipMessageNumber", nullptr, nullptr, nullptr,
    nullptr, "EventPipIndicator",
};
const uint8_t kApgScheduleEventFlags[] = {
    0x10, 0, 0, 0, 0, 0x10,
};
const uint8_t kApgScheduleEventTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kApgScheduleEventType = {16, 22, "ApgScheduleEvent", 1, kApgScheduleEventNames, kApgScheduleEventFlags, kApgScheduleEventTargets};

// 94 SatConfig
const char* const kSatConfigNames[] = {
    "ConnectionType", "NetworkPortInfo", "DishType", "MarketId",
    "Css", "CwStat",
};
const uint8_t kSatConfigFlags[] = {
    0x20, 0xB2, 0x10, 0x10, 0x10, 0x10,
};
const uint8_t kSatConfigTargets[] = {
    0, 95, 0, 0, 0, 0,
};
const DbSchemaType kSatConfigType = {16, 22, "SatConfig", 0, kSatConfigNames, kSatConfigFlags, kSatConfigTargets};

// 95 SatNetworkPortInfo
const char* const kSatNetworkPortInfoNames[] = {
    "NetworkId", "PolarizationA", "PolarizationB", "IsStacked",
    "PortNumberA", "PortNumberB",
};
const uint8_t kSatNetworkPortInfoFlags[] = {
    0x20, 0x20, 0x20, 0x10, 0x20, 0x20,
};
const uint8_t kSatNetworkPortInfoTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kSatNetworkPortInfoType = {16, 22, "SatNetworkPortInfo", 1, kSatNetworkPortInfoNames, kSatNetworkPortInfoFlags, kSatNetworkPortInfoTargets};

// 96 ApgUpdateList
const char* const kApgUpdateListNames[] = {
    "NetworkId", "ApgChannelObjectId", "ApgChannelVersion",
};
const uint8_t kApgUpdateListFlags[] = {
    0x20, 0x30, 0x30,
};
const uint8_t kApgUpdateListTargets[] = {
    0, 0, 0,
};
const DbSchemaType kApgUpdateListType = {16, 19, "ApgUpdateList", 0, kApgUpdateListNames, kApgUpdateListFlags, kApgUpdateListTargets};

// 97 LogoGroup
const char* const kLogoGroupNames[] = {
    "LogoSpace", "Index", "Image", "Size",
    "Palette",
};
const uint8_t kLogoGroupFlags[] = {
    0x20, 0x30, 0x76, 0x20, 0x20,
};
const uint8_t kLogoGroupTargets[] = {
    0, 0, 22, 0, 0,
};
const DbSchemaType kLogoGroupType = {16, 21, "LogoGroup", 0, kLogoGroupNames, kLogoGroupFlags, kLogoGroupTargets};

// 98 NvRam
const char* const kNvRamNames[] = {
    "Index", "PackedData",
};
const uint8_t kNvRamFlags[] = {
    0x20, 0x30,
};
const uint8_t kNvRamTargets[] = {
    0, 0,
};
const DbSchemaType kNvRamType = {16, 18, "NvRam", 0, kNvRamNames, kNvRamFlags, kNvRamTargets};

// 99 Table
const char* const kTableNames[] = {
    "Name", "Index", "StringData",
};
const uint8_t kTableFlags[] = {
    0x21, 0x30, 0x31,
};
const uint8_t kTableTargets[] = {
    0, 0, 0,
};
const DbSchemaType kTableType = {16, 19, "Table", 0, kTableNames, kTableFlags, kTableTargets};

// 100 ApgDealerPip
const char* const kApgDealerPipNames[] = {
    "MessageTag", "Pip",
};
const uint8_t kApgDealerPipFlags[] = {
    0x20, 0x30,
};
const uint8_t kApgDealerPipTargets[] = {
    0, 0,
};
const DbSchemaType kApgDealerPipType = {16, 18, "ApgDealerPip", 0, kApgDealerPipNames, kApgDealerPipFlags, kApgDealerPipTargets};

// 101 ApgUser
const char* const kApgUserNames[] = {
    "BlockedChannel",
};
const uint8_t kApgUserFlags[] = {
    0x76,
};
const uint8_t kApgUserTargets[] = {
    87,
};
const DbSchemaType kApgUserType = {16, 17, "ApgUser", 1, kApgUserNames, kApgUserFlags, kApgUserTargets};

// 102 ScartSettings
const char* const kScartSettingsNames[] = {
    "AuxInput", "AutoVcrBypass", "TvOutput", "TvScartCtrlActive",
    "TvAudioLevel",
};
const uint8_t kScartSettingsFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x10,
};
const uint8_t kScartSettingsTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kScartSettingsType = {16, 21, "ScartSettings", 1, kScartSettingsNames, kScartSettingsFlags, kScartSettingsTargets};

// 103 UpdateHistory
const char* const kUpdateHistoryNames[] = {
    "WasUpgradedFrom1_3",
};
const uint8_t kUpdateHistoryFlags[] = {
    0x10,
};
const uint8_t kUpdateHistoryTargets[] = {
    0,
};
const DbSchemaType kUpdateHistoryType = {16, 17, "UpdateHistory", 0, kUpdateHistoryNames, kUpdateHistoryFlags, kUpdateHistoryTargets};

// 104 OrqMiniGuide
const char* const kOrqMiniGuideNames[] = {
    "Name", "ChannelId", "Url", "Description",
};
const uint8_t kOrqMiniGuideFlags[] = {
    0x21, 0x21, 0xB2, 0x11,
};
const uint8_t kOrqMiniGuideTargets[] = {
    0, 0, 105, 0,
};
const DbSchemaType kOrqMiniGuideType = {16, 20, "OrqMiniGuide", 0, kOrqMiniGuideNames, kOrqMiniGuideFlags, kOrqMiniGuideTargets};

// 105 Url
const char* const kUrlNames[] = {
    "Url", "OrqType", "Description",
};
const uint8_t kUrlFlags[] = {
    0x21, 0x11, 0x11,
};
const uint8_t kUrlTargets[] = {
    0, 0, 0,
};
const DbSchemaType kUrlType = {16, 19, "Url", 1, kUrlNames, kUrlFlags, kUrlTargets};

// 106 AssetOBSOLETE
const char* const kAssetOBSOLETENames[] = {
    "MimeType", "File",
};
const uint8_t kAssetOBSOLETEFlags[] = {
    0x21, 0x23,
};
const uint8_t kAssetOBSOLETETargets[] = {
    0, 0,
};
const DbSchemaType kAssetOBSOLETEType = {16, 18, "AssetOBSOLETE", 0, kAssetOBSOLETENames, kAssetOBSOLETEFlags, kAssetOBSOLETETargets};

// 107 AssetHolderOBSOLETE
const char* const kAssetHolderOBSOLETENames[] = {
    "PathBase", "Asset", "MimeType", "File",
    "AxisSpecification",
};
const uint8_t kAssetHolderOBSOLETEFlags[] = {
    0x31, 0x66, 0x19, 0x1B, 0xB2,
};
const uint8_t kAssetHolderOBSOLETETargets[] = {
    0, 106, 0, 0, 108,
};
const DbSchemaType kAssetHolderOBSOLETEType = {16, 21, "AssetHolderOBSOLETE", 0, kAssetHolderOBSOLETENames, kAssetHolderOBSOLETEFlags, kAssetHolderOBSOLETETargets};

// 108 AxisSpecification
const char* const kAxisSpecificationNames[] = {
    "ClientVariant", "ClientInvariant", "VariantSpecString", "InvariantSpecString",
};
const uint8_t kAxisSpecificationFlags[] = {
    0x30, 0x30, 0x11, 0x11,
};
const uint8_t kAxisSpecificationTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kAxisSpecificationType = {16, 20, "AxisSpecification", 1, kAxisSpecificationNames, kAxisSpecificationFlags, kAxisSpecificationTargets};

// 109 CaptureRequest
const char* const kCaptureRequestNames[] = {
    "ContentType", "SelectionType", "ServiceRecordingPriority", "TmsId",
    "Affiliation", "RecordingPriority", "RecordQuality", "BillingId",
    "EpisodiaOBSOLETE", "KeepTime", "Processed", "Name",
    "CapturePrePadSeconds", "CapturePostPadSeconds", "FormatVersion", "CaptureRequestBehavior",
    "CreatedBy", "MaxRecordings", "FirstRun", "Immediate",
    "BroadcastTime", "ChannelNumber", "DisplayTitle",
};
const uint8_t kCaptureRequestFlags[] = {
    0x10, 0x10, 0x10, 0x11, 0x11, 0x10, 0x10, 0x10, 0x5A, 0x10, 0x10, 0x21,
    0x10, 0x10, 0x10, 0x92, 0x10, 0x10, 0x10, 0x10, 0x92, 0x10, 0x11,
};
const uint8_t kCaptureRequestTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 138,
    0, 0, 0, 0, 142, 0, 0,
};
const DbSchemaType kCaptureRequestType = {16, 39, "CaptureRequest", 0, kCaptureRequestNames, kCaptureRequestFlags, kCaptureRequestTargets};

// 110 ApgState
const char* const kApgStateNames[] = {
    "MarkerTransponder", "ForcedPgdChangeEnable", "ForcedPgdChangeTimeGMT", "ForcedPgdChangeRecheckSeconds",
};
const uint8_t kApgStateFlags[] = {
    0x10, 0x10, 0x10, 0x10,
};
const uint8_t kApgStateTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kApgStateType = {16, 20, "ApgState", 0, kApgStateNames, kApgStateFlags, kApgStateTargets};

// 111 DiskPartition
const char* const kDiskPartitionNames[] = {
    "Id", "SizeInKb",
};
const uint8_t kDiskPartitionFlags[] = {
    0x20, 0x10,
};
const uint8_t kDiskPartitionTargets[] = {
    0, 0,
};
const DbSchemaType kDiskPartitionType = {16, 18, "DiskPartition", 1, kDiskPartitionNames, kDiskPartitionFlags, kDiskPartitionTargets};

// 112 DiskConfiguration
const char* const kDiskConfigurationNames[] = {
    "Id", "Active", "DiskPartitions", "MinDiskSize",
    "MaxDiskSize",
};
const uint8_t kDiskConfigurationFlags[] = {
    0x21, 0x10, 0xB2, 0x20, 0x20,
};
const uint8_t kDiskConfigurationTargets[] = {
    0, 0, 111, 0, 0,
};
const DbSchemaType kDiskConfigurationType = {16, 21, "DiskConfiguration", 0, kDiskConfigurationNames, kDiskConfigurationFlags, kDiskConfigurationTargets};

// 113 Clip
const char* const kClipNames[] = {
    "Recording", "Number", "NameOBSOLETE", "Authorized",
    "AuxInfo", "OffsetSeconds", "OffsetNanos", "DurationSeconds",
    "DurationNanos", "ClipName", "StartAnchorNumber", "EndAnchorNumber",
};
const uint8_t kClipFlags[] = {
    0x5A, 0x10, 0x11, 0x20, 0x76, 0x10, 0x10, 0x10, 0x10, 0x31, 0x10, 0x10,
};
const uint8_t kClipTargets[] = {
    14, 0, 0, 0, 114, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kClipType = {16, 28, "Clip", 0, kClipNames, kClipFlags, kClipTargets};

// 114 AuxInfo
const char* const kAuxInfoNames[] = {
    "Name", "Data", "OffsetSeconds", "OffsetNanos",
};
const uint8_t kAuxInfoFlags[] = {
    0x31, 0x76, 0x10, 0x10,
};
const uint8_t kAuxInfoTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kAuxInfoType = {16, 20, "AuxInfo", 0, kAuxInfoNames, kAuxInfoFlags, kAuxInfoTargets};

// 115 Anchor
const char* const kAnchorNames[] = {
    "Recording", "Number", "OffsetSeconds", "OffsetNanos",
    "Flags",
};
const uint8_t kAnchorFlags[] = {
    0x5A, 0x20, 0x10, 0x10, 0x10,
};
const uint8_t kAnchorTargets[] = {
    14, 0, 0, 0, 0,
};
const DbSchemaType kAnchorType = {16, 21, "Anchor", 0, kAnchorNames, kAnchorFlags, kAnchorTargets};

// 116 ClipPlayList
const char* const kClipPlayListNames[] = {
    "Name", "Description", "ClipToPlay",
};
const uint8_t kClipPlayListFlags[] = {
    0x11, 0x11, 0x31,
};
const uint8_t kClipPlayListTargets[] = {
    0, 0, 0,
};
const DbSchemaType kClipPlayListType = {16, 19, "ClipPlayList", 1, kClipPlayListNames, kClipPlayListFlags, kClipPlayListTargets};

// 117 MediaState
const char* const kMediaStateNames[] = {
    "DiskConfiguration", nullptr,
};
const uint8_t kMediaStateFlags[] = {
    0x30, 0,
};
const uint8_t kMediaStateTargets[] = {
    0, 0,
};
const DbSchemaType kMediaStateType = {16, 18, "MediaState", 0, kMediaStateNames, kMediaStateFlags, kMediaStateTargets};

// 118 UserAdvisoryRating
const char* const kUserAdvisoryRatingNames[] = {
    "TVRating", "TVAdvisory",
};
const uint8_t kUserAdvisoryRatingFlags[] = {
    0x20, 0x20,
};
const uint8_t kUserAdvisoryRatingTargets[] = {
    0, 0,
};
const DbSchemaType kUserAdvisoryRatingType = {16, 18, "UserAdvisoryRating", 1, kUserAdvisoryRatingNames, kUserAdvisoryRatingFlags, kUserAdvisoryRatingTargets};

// 119 AvalancheState
const char* const kAvalancheStateNames[] = {
    "LastSuccessDownloadDate", "LastSuccessDownloadTime", "LastAttemptedDownloadDate", "LastAttemptedDownloadTime",
    "LastStatus", "LastSuccessDirectoryDate", "LastSuccessDirectoryTime", "LastAttemptedDirectoryDate",
    "LastAttemptedDirectoryTime",
};
const uint8_t kAvalancheStateFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
};
const uint8_t kAvalancheStateTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kAvalancheStateType = {16, 25, "AvalancheState", 0, kAvalancheStateNames, kAvalancheStateFlags, kAvalancheStateTargets};

// 120 ModemState
const char* const kModemStateNames[] = {
    "CurrentMode", "ExpirationDay", "SuccessiveFailures",
};
const uint8_t kModemStateFlags[] = {
    0x10, 0x10, 0x10,
};
const uint8_t kModemStateTargets[] = {
    0, 0, 0,
};
const DbSchemaType kModemStateType = {16, 19, "ModemState", 0, kModemStateNames, kModemStateFlags, kModemStateTargets};

// 121 MenuItem
const char* const kMenuItemNames[] = {
    "UniqueName", "Type", "DisplayName", "Data",
    "DisplayArea", "StartDate",
};
const uint8_t kMenuItemFlags[] = {
    0x21, 0x10, 0x21, 0x11, 0x10, 0x10,
};
const uint8_t kMenuItemTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kMenuItemType = {16, 22, "MenuItem", 0, kMenuItemNames, kMenuItemFlags, kMenuItemTargets};

// 122 LinkTag
const char* const kLinkTagNames[] = {
    "Identifier", "GlimraRef", "TmsId", "LocationX",
    "LocationY", "IconType", "Timeout", "Affiliate",
    "AuthorId", "EnterTransitionDuration", "ExitTransitionDuration",
};
const uint8_t kLinkTagFlags[] = {
    0x11, 0x10, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10,
};
const uint8_t kLinkTagTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kLinkTagType = {16, 27, "LinkTag", 0, kLinkTagNames, kLinkTagFlags, kLinkTagTargets};

// 123 LeadGeneration
const char* const kLeadGenerationNames[] = {
    "Name", "LeadOptIn", "LeadParentalControl", "LeadDescriptionText",
    "LeadTitle", "LeadMenuItems", "LeadBanner",
};
const uint8_t kLeadGenerationFlags[] = {
    0x21, 0x10, 0x10, 0x11, 0x11, 0xB2, 0x52,
};
const uint8_t kLeadGenerationTargets[] = {
    0, 0, 0, 0, 0, 124, 22,
};
const DbSchemaType kLeadGenerationType = {16, 23, "LeadGeneration", 0, kLeadGenerationNames, kLeadGenerationFlags, kLeadGenerationTargets};

// 124 LeadGenMenuItem
const char* const kLeadGenMenuItemNames[] = {
    "Action", "DisplayName", "Title", "Description",
    "MenuId",
};
const uint8_t kLeadGenMenuItemFlags[] = {
    0x10, 0x21, 0x11, 0x11, 0x11,
};
const uint8_t kLeadGenMenuItemTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kLeadGenMenuItemType = {16, 21, "LeadGenMenuItem", 1, kLeadGenMenuItemNames, kLeadGenMenuItemFlags, kLeadGenMenuItemTargets};

// 125 Registry
const char* const kRegistryNames[] = {
    "Client", "Path", "Data", "File",
    "Server",
};
const uint8_t kRegistryFlags[] = {
    0x21, 0x21, 0x30, 0x13, 0x10,
};
const uint8_t kRegistryTargets[] = {
    0, 0, 0, 0, 0,
};
const DbSchemaType kRegistryType = {16, 21, "Registry", 0, kRegistryNames, kRegistryFlags, kRegistryTargets};

// 126 RecordingBehavior
const char* const kRecordingBehaviorNames[] = {
    "TunerBehavior", "DiskBehavior", "ProgramGuideBehavior", "PresentationBehavior",
};
const uint8_t kRecordingBehaviorFlags[] = {
    0x20, 0x20, 0x20, 0x20,
};
const uint8_t kRecordingBehaviorTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kRecordingBehaviorType = {16, 20, "RecordingBehavior", 1, kRecordingBehaviorNames, kRecordingBehaviorFlags, kRecordingBehaviorTargets};

// 127 QeloResource
const char* const kQeloResourceNames[] = {
    "MimeType", "File", "ContentHash", "SourcePath",
};
const uint8_t kQeloResourceFlags[] = {
    0x21, 0x23, 0x21, 0x11,
};
const uint8_t kQeloResourceTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kQeloResourceType = {16, 20, "QeloResource", 0, kQeloResourceNames, kQeloResourceFlags, kQeloResourceTargets};

// 128 QeloResourceHolder
const char* const kQeloResourceHolderNames[] = {
    "PathBase", "QeloResource", "AxisSpecification", "ImportProcess",
    "ImportIteration", "MimeType", "File", "MimeIndex",
};
const uint8_t kQeloResourceHolderFlags[] = {
    0x31, 0x66, 0xB2, 0x21, 0x21, 0x19, 0x1B, 0x11,
};
const uint8_t kQeloResourceHolderTargets[] = {
    0, 127, 108, 0, 0, 0, 0, 0,
};
const DbSchemaType kQeloResourceHolderType = {16, 24, "QeloResourceHolder", 0, kQeloResourceHolderNames, kQeloResourceHolderFlags, kQeloResourceHolderTargets};

// 129 QeloResourceGroup
const char* const kQeloResourceGroupNames[] = {
    "QeloResourceHolder", "ImportProcess", "ImportIteration", "AxisSpecification",
};
const uint8_t kQeloResourceGroupFlags[] = {
    0x76, 0x21, 0x21, 0xB2,
};
const uint8_t kQeloResourceGroupTargets[] = {
    128, 0, 0, 108,
};
const DbSchemaType kQeloResourceGroupType = {16, 20, "QeloResourceGroup", 0, kQeloResourceGroupNames, kQeloResourceGroupFlags, kQeloResourceGroupTargets};

// 130 QeloResourceState
const char* const kQeloResourceStateNames[] = {
    "GroupName", "QeloResourceGroup", "Status", "SwSystem",
};
const uint8_t kQeloResourceStateFlags[] = {
    0x31, 0x72, 0x20, 0x21,
};
const uint8_t kQeloResourceStateTargets[] = {
    0, 129, 0, 0,
};
const DbSchemaType kQeloResourceStateType = {16, 20, "QeloResourceState", 0, kQeloResourceStateNames, kQeloResourceStateFlags, kQeloResourceStateTargets};

// 131 QeloResourceStateTemplate
const char* const kQeloResourceStateTemplateNames[] = {
    "QeloResourceGroup",
};
const uint8_t kQeloResourceStateTemplateFlags[] = {
    0x76,
};
const uint8_t kQeloResourceStateTemplateTargets[] = {
    129,
};
const DbSchemaType kQeloResourceStateTemplateType = {16, 17, "QeloResourceStateTemplate", 1, kQeloResourceStateTemplateNames, kQeloResourceStateTemplateFlags, kQeloResourceStateTemplateTargets};

// 132 SignedFile
const char* const kSignedFileNames[] = {
    "Name", "Data", "Signature",
};
const uint8_t kSignedFileFlags[] = {
    0x21, 0x23, 0x30,
};
const uint8_t kSignedFileTargets[] = {
    0, 0, 0,
};
const DbSchemaType kSignedFileType = {16, 19, "SignedFile", 0, kSignedFileNames, kSignedFileFlags, kSignedFileTargets};

// 133 AvConfig
const char* const kAvConfigNames[] = {
    "SoundVolume", "AudioSource", "DolbyDigital", "AudioLanguage",
    "AspectRatio", "RfOutputChannel", "AlternateBitrates", "TunerCount",
    "ScartSettings", "RecordQuality",
};
const uint8_t kAvConfigFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x92, 0x10,
};
const uint8_t kAvConfigTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 102, 0,
};
const DbSchemaType kAvConfigType = {16, 26, "AvConfig", 0, kAvConfigNames, kAvConfigFlags, kAvConfigTargets};

// 134 GeneralConfig
const char* const kGeneralConfigNames[] = {
    "Complete", "DisableAutoRec", "BannerTimeout", "AdvancedTheme",
    "RemoteAddress", "VcrIrCodeNum", "FrontIrBlaster", "AutoStatusBarDisplay",
};
const uint8_t kGeneralConfigFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
};
const uint8_t kGeneralConfigTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kGeneralConfigType = {16, 24, "GeneralConfig", 0, kGeneralConfigNames, kGeneralConfigFlags, kGeneralConfigTargets};

// 135 PhoneConfig
const char* const kPhoneConfigNames[] = {
    "LastCallAttemptSecInDay", "LastCallAttemptDay", "LastSuccessCallSecInDay", "LastSuccessCallDay",
    "LastCallStatus", "NextCallAttemptSecInDay", "NextCallAttemptDays", "DialPrefix",
    "DialMethod", "DialHookCheck", "DialToneCheck", "CallWaitingPrefix",
    "CallInProgress", "DialConfig", "DialInNum", "DialInAreaCode",
    "DialInPrefix", "LocalAreaCode", "LastDialInUpdateDate", "AuthTollFree",
    "TollFreeNum", "CallStatusInfo", "LastSuccessPgdCallSecInDay", "LastSuccessPgdCallDay",
    "InventoryFile",
};
const uint8_t kPhoneConfigFlags[] = {
    0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x11,
    0x10, 0x11, 0x11, 0x11, 0x11, 0x11, 0x10, 0x10, 0x11, 0x11, 0x10, 0x10,
    0x11,
};
const uint8_t kPhoneConfigTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kPhoneConfigType = {16, 41, "PhoneConfig", 0, kPhoneConfigNames, kPhoneConfigFlags, kPhoneConfigTargets};

// 136 LocationConfig
const char* const kLocationConfigNames[] = {
    "PostalCode", "TimeZoneOld", "DaylightSavingsPolicy",
};
const uint8_t kLocationConfigFlags[] = {
    0x11, 0x10, 0x10,
};
const uint8_t kLocationConfigTargets[] = {
    0, 0, 0,
};
const DbSchemaType kLocationConfigType = {16, 19, "LocationConfig", 0, kLocationConfigNames, kLocationConfigFlags, kLocationConfigTargets};

// 137 ArmConfig
const char* const kArmConfigNames[] = {
    "ThumbsLogMagicNumber", "ForceBackhaul", "PublicLogFilter", "BackhaulDataOn",
    "PersonalDataOn", "ClientToken", "LastPrivateBackhaul", "SetupDate",
};
const uint8_t kArmConfigFlags[] = {
    0x10, 0x10, 0x11, 0x10, 0x10, 0x11, 0x10, 0x10,
};
const uint8_t kArmConfigTargets[] = {
    0, 0, 0, 0, 0, 0, 0, 0,
};
const DbSchemaType kArmConfigType = {16, 24, "ArmConfig", 0, kArmConfigNames, kArmConfigFlags, kArmConfigTargets};

// 138 CaptureRequestBehavior
const char* const kCaptureRequestBehaviorNames[] = {
    "TunerBehavior", "DiskBehavior", "ProgramGuideBehavior", "PresentationBehavior",
    "DiskPartitionId", "UsedBy",
};
const uint8_t kCaptureRequestBehaviorFlags[] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x10,
};
const uint8_t kCaptureRequestBehaviorTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kCaptureRequestBehaviorType = {16, 22, "CaptureRequestBehavior", 1, kCaptureRequestBehaviorNames, kCaptureRequestBehaviorFlags, kCaptureRequestBehaviorTargets};

// 139 CorrelationPartHolder
const char* const kCorrelationPartHolderNames[] = {
    "Name", "File", "Checksum",
};
const uint8_t kCorrelationPartHolderFlags[] = {
    0x21, 0x23, 0x11,
};
const uint8_t kCorrelationPartHolderTargets[] = {
    0, 0, 0,
};
const DbSchemaType kCorrelationPartHolderType = {16, 19, "CorrelationPartHolder", 0, kCorrelationPartHolderNames, kCorrelationPartHolderFlags, kCorrelationPartHolderTargets};

// 140 ServiceConfig
const char* const kServiceConfigNames[] = {
    "SwSystemName", "DataGroupList", "SequenceCookie", nullptr,
    nullptr, nullptr,
};
const uint8_t kServiceConfigFlags[] = {
    0x11, 0x31, 0x11, 0, 0, 0,
};
const uint8_t kServiceConfigTargets[] = {
    0, 0, 0, 0, 0, 0,
};
const DbSchemaType kServiceConfigType = {16, 22, "ServiceConfig", 0, kServiceConfigNames, kServiceConfigFlags, kServiceConfigTargets};

// 141 EpgBroadcastConfig
const char* const kEpgBroadcastConfigNames[] = {
    "BroadcastTime", "EnableEpgBroadcast", "DefaultBroadcastTime", "RegionCode",
    "Station", "LastCaptureTime",
};
const uint8_t kEpgBroadcastConfigFlags[] = {
    0xB2, 0x10, 0xB2, 0x11, 0x56, 0x92,
};
const uint8_t kEpgBroadcastConfigTargets[] = {
    142, 0, 142, 0, 5, 142,
};
const DbSchemaType kEpgBroadcastConfigType = {16, 22, "EpgBroadcastConfig", 0, kEpgBroadcastConfigNames, kEpgBroadcastConfigFlags, kEpgBroadcastConfigTargets};

// 142 BroadcastTime
const char* const kBroadcastTimeNames[] = {
    "Date", "StartTime", "Duration", "DayOfWeek",
};
const uint8_t kBroadcastTimeFlags[] = {
    0x10, 0x20, 0x20, 0x10,
};
const uint8_t kBroadcastTimeTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kBroadcastTimeType = {16, 20, "BroadcastTime", 1, kBroadcastTimeNames, kBroadcastTimeFlags, kBroadcastTimeTargets};

// 143 GravikChannelData
const char* const kGravikChannelDataNames[] = {
    "ImodeNumber", "ProgramListDisplay", "GuideChannel",
};
const uint8_t kGravikChannelDataFlags[] = {
    0x10, 0x20, 0x10,
};
const uint8_t kGravikChannelDataTargets[] = {
    0, 0, 0,
};
const DbSchemaType kGravikChannelDataType = {16, 19, "GravikChannelData", 1, kGravikChannelDataNames, kGravikChannelDataFlags, kGravikChannelDataTargets};

// 144 GravikShowingData
const char* const kGravikShowingDataNames[] = {
    "Header", "ExtraData", "GCode", "AttributeTags",
};
const uint8_t kGravikShowingDataFlags[] = {
    0x30, 0x30, 0x11, 0x11,
};
const uint8_t kGravikShowingDataTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kGravikShowingDataType = {16, 20, "GravikShowingData", 1, kGravikShowingDataNames, kGravikShowingDataFlags, kGravikShowingDataTargets};

// 145 AutoClockAdjustConfig
const char* const kAutoClockAdjustConfigNames[] = {
    "EnableAutoClockAdjust", "Station", "BroadcastTime", "LastCaptureTime",
};
const uint8_t kAutoClockAdjustConfigFlags[] = {
    0x10, 0x56, 0xB2, 0x92,
};
const uint8_t kAutoClockAdjustConfigTargets[] = {
    0, 5, 142, 142,
};
const DbSchemaType kAutoClockAdjustConfigType = {16, 20, "AutoClockAdjustConfig", 0, kAutoClockAdjustConfigNames, kAutoClockAdjustConfigFlags, kAutoClockAdjustConfigTargets};

// 146 LiveCacheConfig
const char* const kLiveCacheConfigNames[] = {
    "CacheMode", "CacheDuration", "RecordingQuality",
};
const uint8_t kLiveCacheConfigFlags[] = {
    0x10, 0x10, 0x10,
};
const uint8_t kLiveCacheConfigTargets[] = {
    0, 0, 0,
};
const DbSchemaType kLiveCacheConfigType = {16, 19, "LiveCacheConfig", 0, kLiveCacheConfigNames, kLiveCacheConfigFlags, kLiveCacheConfigTargets};

// 147 AvalancheIcebox
const char* const kAvalancheIceboxNames[] = {
    "FileName", "IceboxType", "DataFormat", "Active",
    "Recording", "MfsId", "Path", "Sections",
};
const uint8_t kAvalancheIceboxFlags[] = {
    0x11, 0x10, 0x10, 0x10, 0x56, 0x13, 0x11, 0xB2,
};
const uint8_t kAvalancheIceboxTargets[] = {
    0, 0, 0, 0, 14, 0, 0, 148,
};
const DbSchemaType kAvalancheIceboxType = {16, 24, "AvalancheIcebox", 0, kAvalancheIceboxNames, kAvalancheIceboxFlags, kAvalancheIceboxTargets};

// 148 AvalancheIceboxSection
const char* const kAvalancheIceboxSectionNames[] = {
    "FileName", "FileId", "FileType", "FileIndex",
};
const uint8_t kAvalancheIceboxSectionFlags[] = {
    0x11, 0x30, 0x10, 0x10,
};
const uint8_t kAvalancheIceboxSectionTargets[] = {
    0, 0, 0, 0,
};
const DbSchemaType kAvalancheIceboxSectionType = {16, 20, "AvalancheIceboxSection", 1, kAvalancheIceboxSectionNames, kAvalancheIceboxSectionFlags, kAvalancheIceboxSectionTargets};

// Types without attributes of their own.
const DbSchemaType kPlaceHolderType = {16, 0, "PlaceHolder", 0, nullptr, nullptr, nullptr};
const DbSchemaType kUnusedOBSOLETEType = {16, 0, "UnusedOBSOLETE", 0, nullptr, nullptr, nullptr};

}  // namespace

const DbSchemaType* const DbSchemaTable[kDbSchemaTypeCount] = {
    &kGenericType,  // 0
    &kTest1Type,  // 1
    &kTest2Type,  // 2
    &kProgramType,  // 3
    &kSeriesType,  // 4
    &kStationType,  // 5
    &kStationDayType,  // 6
    &kShowingType,  // 7
    &kPlaceHolderType,  // 8
    &kDlWaitingOBSOLETEType,  // 9
    &kLoopSetType,  // 10
    &kLoopSetClipType,  // 11
    &kSwSystemType,  // 12
    &kSwModuleType,  // 13
    &kRecordingType,  // 14
    &kBookmarkType,  // 15
    &kEnumType,  // 16
    &kEnumItemType,  // 17
    &kShowcaseType,  // 18
    &kShowcaseItemType,  // 19
    &kPackageType,  // 20
    &kPackageItemType,  // 21
    &kImageType,  // 22
    &kHeadendType,  // 23
    &kChannelType,  // 24
    &kResourceGroupType,  // 25
    &kResourceItemType,  // 26
    &kIndexAttrType,  // 27
    &kPreferencesOBSOLETEType,  // 28
    &kProgprefsOBSOLETEType,  // 29
    &kIntMakchPrefOBSOLETEType,  // 30
    &kStringMakchPrefOBSOLETEType,  // 31
    &kFontType,  // 32
    &kActorOBSOLETEType,  // 33
    &kOutageType,  // 34
    &kScheduledActionOBSOLETEType,  // 35
    &kViewerEventGroupOBSOLETEType,  // 36
    &kViewerEventOBSOLETEType,  // 37
    &kUnusedOBSOLETEType,  // 38
    &kRecordingPartType,  // 39
    &kObjectTypeType,  // 40
    &kObjectAttributeType,  // 41
    &kSignalSourceType,  // 42
    &kSetupType,  // 43
    &kHeadendDayOBSOLETEType,  // 44
    &kLineupType,  // 45
    &kComponentCodeType,  // 46
    &kComponentType,  // 47
    &kEpisodiaType,  // 48
    &kSoundFileType,  // 49
    &kPostalCodeType,  // 50
    &kPrefsElementType,  // 51
    &kPersonType,  // 52
    &kGenreType,  // 53
    &kShowingDerivedOBSOLETEType,  // 54
    &kSeriesStationOBSOLETEType,  // 55
    &kCityPostalCodeType,  // 56
    &kIrFormatType,  // 57
    &kIrBlastDataType,  // 58
    &kMessageOBSOLETEType,  // 59
    &kVideoClipType,  // 60
    &kServiceInfoType,  // 61
    &kIrKeluFormatType,  // 62
    &kMessageBoardOBSOLETEType,  // 63
    &kMessageItemType,  // 64
    &kDataSetType,  // 65
    &kAreaCodeType,  // 66
    &kCityPhoneNumType,  // 67
    &kUserType,  // 68
    &kSeriesCorrelationType,  // 69
    &kCorrelationContributorType,  // 70
    &kUserInterfaceOBSOLETEType,  // 71
    &kQeloGlobalOBSOLETEType,  // 72
    &kQeloContextOBSOLETEType,  // 73
    &kDatabaseStateType,  // 74
    &kThemeType,  // 75
    &kApgBootType,  // 76
    &kApgCategorySystemType,  // 77
    &kApgFrequencyType,  // 78
    &kApgNetworkType,  // 79
    &kApgSatelliteType,  // 80
    &kApgCategoryLabelType,  // 81
    &kApgProgramType,  // 82
    &kBitrateEstimateType,  // 83
    &kVismoraStateType,  // 84
    &kTest3Type,  // 85
    &kApgPipType,  // 86
    &kApgChannelType,  // 87
    &kApgChannelDefinitionType,  // 88
    &kAudioBackgroundType,  // 89
    &kAudioBackgroundItemType,  // 90
    &kSubRecordingType,  // 91
    &kApgScheduleType,  // 92
    &kApgScheduleEventType,  // 93
    &kSatConfigType,  // 94
    &kSatNetworkPortInfoType,  // 95
    &kApgUpdateListType,  // 96
    &kLogoGroupType,  // 97
    &kNvRamType,  // 98
    &kTableType,  // 99
    &kApgDealerPipType,  // 100
    &kApgUserType,  // 101
    &kScartSettingsType,  // 102
    &kUpdateHistoryType,  // 103
    &kOrqMiniGuideType,  // 104
    &kUrlType,  // 105
    &kAssetOBSOLETEType,  // 106
    &kAssetHolderOBSOLETEType,  // 107
    &kAxisSpecificationType,  // 108
    &kCaptureRequestType,  // 109
    &kApgStateType,  // 110
    &kDiskPartitionType,  // 111
    &kDiskConfigurationType,  // 112
    &kClipType,  // 113
    &kAuxInfoType,  // 114
    &kAnchorType,  // 115
    &kClipPlayListType,  // 116
    &kMediaStateType,  // 117
    &kUserAdvisoryRatingType,  // 118
    &kAvalancheStateType,  // 119
    &kModemStateType,  // 120
    &kMenuItemType,  // 121
    &kLinkTagType,  // 122
    &kLeadGenerationType,  // 123
    &kLeadGenMenuItemType,  // 124
    &kRegistryType,  // 125
    &kRecordingBehaviorType,  // 126
    &kQeloResourceType,  // 127
    &kQeloResourceHolderType,  // 128
    &kQeloResourceGroupType,  // 129
    &kQeloResourceStateType,  // 130
    &kQeloResourceStateTemplateType,  // 131
    &kSignedFileType,  // 132
    &kAvConfigType,  // 133
    &kGeneralConfigType,  // 134
    &kPhoneConfigType,  // 135
    &kLocationConfigType,  // 136
    &kArmConfigType,  // 137
    &kCaptureRequestBehaviorType,  // 138
    &kCorrelationPartHolderType,  // 139
    &kServiceConfigType,  // 140
    &kEpgBroadcastConfigType,  // 141
    &kBroadcastTimeType,  // 142
    &kGravikChannelDataType,  // 143
    &kGravikShowingDataType,  // 144
    &kAutoClockAdjustConfigType,  // 145
    &kLiveCacheConfigType,  // 146
    &kAvalancheIceboxType,  // 147
    &kAvalancheIceboxSectionType,  // 148
};

// Retired attributes of live and retired types, by id.
extern const DbAttrId kDbObsoleteAttributes[] = {
    0x3002B,  // Program.ShowingOBSOLETE
    0x40012,  // Series.ShowingOBSOLETE
    0x40013,  // Series.ShowingDerivedOBSOLETE
    0x40015,  // Series.SeriesStationOBSOLETE
    0xC0016,  // SwSystem.InstalledOBSOLETE
    0xC0017,  // SwSystem.UserInterfaceOBSOLETE
    0xE0017,  // Recording.UnusedAOBSOLETE
    0xE0020,  // Recording.ExplicitlyDeletedOBSOLETE
    0xE0023,  // Recording.AudioModeOBSOLETE
    0x140012,  // Package.PreviewOBSOLETE
    0x180014,  // Channel.ABChannelOBSOLETE
    0x180015,  // Channel.SignalOBSOLETE
    0x2B0010,  // Setup.PostalCodeOBSOLETE
    0x2B0012,  // Setup.TimeZoneOBSOLETE
    0x2B0013,  // Setup.DaylightSavingsPolicyOBSOLETE
    0x2B0014,  // Setup.SoundVolumeOBSOLETE
    0x2B0015,  // Setup.PhoneNumberOBSOLETE
    0x2B0016,  // Setup.NetConnectionOBSOLETE
    0x2B0019,  // Setup.LastChannelNumOBSOLETE
    0x2B001A,  // Setup.AudioSourceOBSOLETE
    0x2B001B,  // Setup.MusicVolumeOBSOLETE
    0x2B001C,  // Setup.LastCallAttemptOBSOLETE
    0x2B001D,  // Setup.LastSuccessCallOBSOLETE
    0x2B001E,  // Setup.DebugModeOBSOLETE
    0x2B001F,  // Setup.DemoModeOBSOLETE
    0x2B0020,  // Setup.LastCallStatusOBSOLETE
    0x2B0021,  // Setup.RecordQualityOBSOLETE
    0x2B0022,  // Setup.CompleteOBSOLETE
    0x2B0023,  // Setup.NextCallAttemptOBSOLETE
    0x2B0024,  // Setup.LocalAccessDigitOBSOLETE
    0x2B0025,  // Setup.LongDistAccessDigitOBSOLETE
    0x2B0026,  // Setup.DisableCallWaitingOBSOLETE
    0x2B0027,  // Setup.DisableCallWaitingCodeOBSOLETE
    0x2B0028,  // Setup.HasPulseDialingOBSOLETE
    0x2B0029,  // Setup.AreaCodeOBSOLETE
    0x2B002A,  // Setup.CountryCodeOBSOLETE
    0x2B002B,  // Setup.InventoryFileOBSOLETE
    0x2B002C,  // Setup.NoPrivateBackhaulOBSOLETE
    0x2B002F,  // Setup.BackgroundHourOBSOLETE
    0x2B0030,  // Setup.SerialNumberOBSOLETE
    0x2B0031,  // Setup.DisableAutoRecOBSOLETE
    0x2B0032,  // Setup.ServiceInfoOBSOLETE
    0x2B0033,  // Setup.DialPrefixOBSOLETE
    0x2B0034,  // Setup.DialMethodOBSOLETE
    0x2B0035,  // Setup.DialHookCheckOBSOLETE
    0x2B0036,  // Setup.DialToneCheckOBSOLETE
    0x2B0037,  // Setup.CallWaitingPrefixOBSOLETE
    0x2B0038,  // Setup.LastChannelOBSOLETE
    0x2B0039,  // Setup.DemoModeKeyOBSOLETE
    0x2B003A,  // Setup.BannerTimeoutOBSOLETE
    0x2B003B,  // Setup.LoopingDemoModeOBSOLETE
    0x2B003C,  // Setup.ThumbsLogMagicNumberOBSOLETE
    0x2B003D,  // Setup.AdvancedThemeOBSOLETE
    0x2B003E,  // Setup.RemoteAddressOBSOLETE
    0x2B003F,  // Setup.VCRIrCodeNumOBSOLETE
    0x2B0040,  // Setup.SetupDateOBSOLETE
    0x2B0041,  // Setup.DolbyDigitalOBSOLETE
    0x2B0042,  // Setup.AudioLanguageOBSOLETE
    0x2B0043,  // Setup.AspectRatioOBSOLETE
    0x2B0044,  // Setup.RFOutputChannelOBSOLETE
    0x2B0045,  // Setup.ScartSettingsOBSOLETE
    0x2B0046,  // Setup.FrontIRBlasterOBSOLETE
    0x2B0047,  // Setup.AlternateBitratesOBSOLETE
    0x2B0048,  // Setup.TunerCountOBSOLETE
    0x300013,  // Episodia.ProcessedOBSOLETE
    0x300018,  // Episodia.DayOfWeekOBSOLETE
    0x30001A,  // Episodia.StartTimeOBSOLETE
    0x300024,  // Episodia.FirstRunOBSOLETE
    0x300025,  // Episodia.CaptureRequestOBSOLETE
    0x39001F,  // IrFormat.SubroutineOBSOLETE
    0x3A0015,  // IrBlastData.SubroutineOBSOLETE
    0x3D0010,  // ServiceInfo.SwSystemNameOBSOLETE
    0x3D0011,  // ServiceInfo.LastCleanupDateOBSOLETE
    0x3D0012,  // ServiceInfo.LastCleanupTimeOBSOLETE
    0x3D0013,  // ServiceInfo.CallInProgressOBSOLETE
    0x3D0014,  // ServiceInfo.DialConfigOBSOLETE
    0x3D0015,  // ServiceInfo.DialInNumOBSOLETE
    0x3D0016,  // ServiceInfo.DialInAreaCodeOBSOLETE
    0x3D0017,  // ServiceInfo.DialInPrefixOBSOLETE
    0x3D0018,  // ServiceInfo.LocalAreaCodeOBSOLETE
    0x3D0019,  // ServiceInfo.LastDialInUpdateTimeOBSOLETE
    0x3D001A,  // ServiceInfo.AuthTollFreeOBSOLETE
    0x3D001B,  // ServiceInfo.TollFreeNumOBSOLETE
    0x3D001C,  // ServiceInfo.CallStatusInfoOBSOLETE
    0x3D001D,  // ServiceInfo.ForceBackhaulOBSOLETE
    0x3D001E,  // ServiceInfo.PublicLogFilterOBSOLETE
    0x3D001F,  // ServiceInfo.LastSuccessPGDCallOBSOLETE
    0x3D0020,  // ServiceInfo.BackhaulDataOnOBSOLETE
    0x3D0021,  // ServiceInfo.PersonalDataOnOBSOLETE
    0x3D0022,  // ServiceInfo.ClientTokenOBSOLETE
    0x3D0023,  // ServiceInfo.LastPrivBackhaulOBSOLETE
    0x3D0024,  // ServiceInfo.AltPlanYStationIDOBSOLETE
    0x3D0025,  // ServiceInfo.DataGroupListOBSOLETE
    0x3D0026,  // ServiceInfo.SequenceCookieOBSOLETE
    0x44001A,  // User.AutoLockOBSOLETE
    0x57001B,  // ApgChannel.NetworkIdOBSOLETE
    0x6D0018,  // CaptureRequest.EpisodiaOBSOLETE
    0x710012,  // Clip.NameOBSOLETE
};
extern const uint32_t kDbObsoleteAttributeCount = sizeof(kDbObsoleteAttributes) / sizeof(kDbObsoleteAttributes[0]);

// Types without generated classes.
extern const uint8_t kDbTypesWithoutClasses[] = {
    0, 1, 2, 9, 16, 17, 26, 27, 28, 29, 30, 31,
    32, 33, 35, 36, 37, 38, 40, 41, 44, 49, 54, 55,
    59, 63, 71, 72, 73, 106, 107, 108, 111, 112, 125, 127,
    128, 129, 130, 131, 139,
};
extern const uint32_t kDbTypesWithoutClassesCount = sizeof(kDbTypesWithoutClasses);
