#pragma once

#include <QLatin1String>
#include <QRect>
#include <QSize>
#include <QStringView>

// Where the drug business licence editor places its controls, in pixels of
// its client area (the GSP controls relative to their group). The picture of
// the certificate's face behind the boxes is drawn from the same places, so
// that its captions sit beside the boxes.
namespace DrugInfoLayout {

inline constexpr QSize kClientSize{799, 577};
inline constexpr QSize kPictureSize{800, 520};
// Below the picture, the row of buttons.
inline constexpr int kButtonsTop = 522;
// Radio buttons, the logout check box and the GSP group.
inline constexpr int kButtonGround[3] = {229, 250, 253};

struct Place {
    const char* name;
    int left, top, width, height;
    constexpr QRect rect() const { return {left, top, width, height}; }
};

inline constexpr Place kPlaces[] = {
    {"Image1", 0, 0, 799, 522},
    {"IS_LOGOUT", 23, 136, 138, 17},
    {"Logout_date", 160, 134, 121, 19},
    {"DateTimePicker13", 280, 134, 19, 21},
    {"LICENSE_NUM", 496, 136, 121, 19},
    {"CORP_NAME", 110, 169, 257, 19},
    {"rb1", 496, 168, 57, 17},
    {"rb2", 545, 168, 112, 17},
    {"rb3", 661, 168, 49, 17},
    {"rb4", 712, 168, 78, 17},
    {"REG_ADDRESS", 110, 199, 257, 19},
    {"WORKING_SCOPE", 424, 216, 361, 145},
    {"CORPORATION", 110, 225, 121, 19},
    {"PRINCIPAL", 110, 251, 121, 19},
    {"QUALITY_PRINCIPAL", 110, 277, 121, 19},
    {"STOREHOUSE_ADDRESS_1", 110, 304, 257, 19},
    {"STOREHOUSE_ADDRESS_2", 110, 325, 257, 19},
    {"STOREHOUSE_ADDRESS_3", 110, 346, 257, 19},
    {"STOREHOUSE_ADDRESS_4", 110, 367, 257, 19},
    {"MONITOR_ORG_NAME", 584, 368, 201, 19},
    {"LICENSE_END_DATE", 110, 408, 121, 19},
    {"DateTimePicker1", 230, 408, 19, 21},
    {"Label1", 506, 416, 79, 13},
    {"LICENSE_DATE", 584, 416, 121, 19},
    {"DateTimePicker2", 704, 415, 19, 21},
    {"GroupBox1", 24, 440, 769, 73},
    {"btnHistory", 24, 539, 90, 25},
    {"btnPrint_zb", 473, 539, 75, 25},
    {"btnPrint_fb", 554, 539, 75, 25},
    {"btnSave", 635, 539, 75, 25},
    {"btnCancel", 716, 539, 75, 25},
    // Inside GroupBox1.
    {"rb5", 16, 22, 113, 17},
    {"rb6", 136, 22, 113, 17},
    {"lblGSP_NUM", 16, 48, 89, 13},
    {"lblGSP_DATE", 247, 48, 88, 13},
    {"lblGSP_END_DATE", 496, 48, 115, 13},
    {"GSP_NUM", 105, 44, 121, 19},
    {"GSP_DATE", 335, 44, 121, 19},
    {"DateTimePicker3", 453, 44, 19, 21},
    {"GSP_END_DATE", 611, 44, 121, 19},
    {"DateTimePicker4", 729, 44, 19, 21},
};

inline QRect placeOf(QStringView name) {
    for (const Place& place : kPlaces)
        if (name == QLatin1String(place.name)) return place.rect();
    return {};
}

// The captions printed on the certificate's face, each before the control
// named (or, for the business scope, above it).
struct FaceCaption {
    const char* text;  // UTF-8
    const char* control;
    bool above;
};

inline constexpr FaceCaption kFaceCaptions[] = {
    {"证号", "LICENSE_NUM", false},
    {"企业名称", "CORP_NAME", false},
    {"注册地址", "REG_ADDRESS", false},
    {"法定代表人", "CORPORATION", false},
    {"企业负责人", "PRINCIPAL", false},
    {"质量负责人", "QUALITY_PRINCIPAL", false},
    {"仓库地址", "STOREHOUSE_ADDRESS_1", false},
    {"经营方式", "rb1", false},
    {"经营范围", "WORKING_SCOPE", true},
    {"发证机关", "MONITOR_ORG_NAME", false},
    {"有效期至", "LICENSE_END_DATE", false},
};

}  // namespace DrugInfoLayout
