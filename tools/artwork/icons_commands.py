"""Panel command and selection-settings icons."""

import math

from icons import (ACCENT, ACCENT_LINE, DARK, DIM, INK, INK6, WHITE, add, arc, arrow_head, box, circle, dot, grid,
                   line, point_on, rect, shape)

F = "commands"
DASH = ' stroke-dasharray="2.6 2"'


def icon(name, design, ids=None, size=40, pad=4, kept=True, faces=None, children=None):
    ids = ids or ["qk" + name[2:]]
    clip = ids[0]
    add(F, name, clip, ids, (size, size), (0, 0), grid(design, size, pad) if design else "",
        kept=kept, faces=[(n, grid(d, size, pad)) for n, d in faces] if faces else None, children=children)


def toggle(name, design, ids):
    """Not chosen: the mark in the caption colour; chosen: white on the accent."""
    chosen = box(0, 0, 24, 24, ACCENT, rx=4) + design.replace(INK, WHITE).replace(ACCENT_LINE, WHITE).replace(DIM, WHITE)
    icon(name, "", ids, faces=[("normal", design), ("select", chosen)])


def gear(cx, cy, r_out, r_in, teeth, colour=INK):
    pts = []
    for i in range(teeth * 2):
        a = math.pi * i / teeth
        r = r_out if i % 2 == 0 else r_in
        for da in (-0.22, 0.22):
            pts.append((cx + r * math.cos(a + da * math.pi / teeth * 2), cy + r * math.sin(a + da * math.pi / teeth * 2)))
    d = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in pts) + " Z"
    return line(d, colour, 1.4) + circle(cx, cy, r_in * 0.45, colour, 1.4)


def gradient(gid, horizontal=True, stops=((0, WHITE, 1), (1, WHITE, 0.05))):
    x2, y2 = ("1", "0") if horizontal else ("0", "1")
    s = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
    return f'<defs><linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">{s}</linearGradient></defs>'


PAGE = "M5.5 2.5 H14.5 L19 7 V21.5 H5.5 Z M14.5 2.5 V7 H19"
TRASH = "M4 6.5 H20 M9 6.5 V4 H15 V6.5 M6 6.5 L7 21 H17 L18 6.5 M10 10 V17.5 M14 10 V17.5"
CLIP = "M8 4.5 H5.5 V21.5 H18.5 V4.5 H16 M8.5 3 H15.5 V6.5 H8.5 Z"
EYE = "M2.5 12 Q12 3 21.5 12 Q12 21 2.5 12 Z"
LAYERS = "M12 4 L21 8.5 L12 13 L3 8.5 Z M3 12.5 L12 17 L21 12.5 M3 16.5 L12 21 L21 16.5"
BRUSH = (line("M19.5 3.5 L13 10", INK, 2.4) +
         shape("M12 10.5 Q9 9.5 7.3 12.3 Q6.1 15 4 19.5 Q9.3 18.7 11.5 16.3 Q13.8 13.8 12 10.5 Z", INK))
SCRIBBLE = line("M3 17 Q5.5 8 7.5 14 Q9.5 20 11.5 10 Q13.5 3 15 12", INK, 1.8)
SQUARE = rect(3.5, 3.5, 12, 12, INK, 1.5, rx=1)
PLUS = "M18.5 14.5 V22 M14.75 18.25 H22.25"
MINUS = "M14.75 18.25 H22.25"
THUMB = "M7 11 L11 3.5 Q13.5 3.5 13 6.5 L12.5 9.5 H18.5 Q20.5 9.5 20 11.5 L18.5 19 Q18 20.5 16.5 20.5 H7 Z M3 11 H7 V20.5 H3 Z"


def define():
    # The icons the panels and the control bar load.
    icon("QKPanelIconTransform", rect(6.5, 6.5, 11, 11, INK, 1.5) +
         "".join(box(x - 1.8, y - 1.8, 3.6, 3.6, INK) for x, y in ((6.5, 6.5), (17.5, 6.5), (6.5, 17.5), (17.5, 17.5))) +
         line(arc(12, 12, 10.5, -80, -10), ACCENT_LINE, 1.4), ids=["qkPanelIconTransform"])
    icon("QKPanelIconAction", line(PAGE, INK) + shape("M9 17.5 L10 14 L17.5 6.5 L20 9 L12.5 16.5 Z", ACCENT_LINE),
         ids=["panelIconAction"])
    icon("QKSettingsModify", rect(3, 5, 15, 12, INK, 1.5, extra=DASH) + gear(17.5, 17.5, 4.5, 3, 6, ACCENT_LINE),
         ids=["settingsModify"])
    icon("QKPanelIconAdjustments", line("M6 3.5 V20.5 M12 3.5 V20.5 M18 3.5 V20.5", INK6, 1.3) +
         dot(6, 8, 2.4) + dot(12, 15, 2.4) + dot(18, 10, 2.4), ids=["panelIconAdjustments"])
    icon("QKPanelIconGradient", gradient("g") + '<rect x="3" y="5" width="18" height="14" rx="1.5" fill="url(#g)"/>' +
         rect(3, 5, 18, 14, INK, 1.2, rx=1.5), ids=["panelIconGradient"])
    icon("QKPanelIconSizeImage", rect(3.5, 8.5, 12, 12, INK6, 1.5) + line("M10 14 L20 4 M14.5 4 H20 V9.5", INK),
         ids=["qkPanelIconSizeImage"])
    icon("QKPanelIconText", line("M5 6.5 V4 H19 V6.5 M12 4 V20 M9 20 H15", INK, 1.8), ids=["qkPanelIconText"])
    icon("QKPanelIconCrop", line("M6.5 2.5 V17.5 H21.5 M2.5 6.5 H17.5 V21.5", INK, 1.8), ids=["qkPanelIconCrop"])
    icon("QKPanelIconGradientMask", gradient("m") + '<rect x="3" y="3" width="18" height="18" rx="2" fill="url(#m)"/>' +
         rect(3, 3, 18, 18, INK, 1.2, rx=2, extra=DASH), ids=["panelIconGradientMask"])
    icon("QKPanelIconCut", circle(6.5, 17.5, 3, INK) + circle(17.5, 17.5, 3, INK) +
         line("M8.5 15 L17 3.5 M15.5 15 L7 3.5", INK), ids=["panelIconCut"])
    icon("QKPanelIconPaste", line(CLIP, INK) + rect(10.5, 10.5, 9, 10, ACCENT_LINE, 1.3, "#323232", rx=1),
         ids=["panelIconPaste"])
    copy = rect(3.5, 3.5, 12, 14, INK6, 1.5, rx=1.5) + rect(8.5, 7.5, 12, 14, INK, 1.5, "#323232", rx=1.5)
    icon("QKPanelIconCopy", copy, ids=["panelIconCopy"])
    icon("QKPanelIconCopyMerged", copy + line("M11 12 L14.5 14 L18 12 L14.5 10 Z M11 15.5 L14.5 17.5 L18 15.5",
                                              ACCENT_LINE, 1.2), ids=["qkpanelIconCopyMerged"])
    icon("QKPanelIconDeleteLg", line(TRASH, INK), ids=["qkPanelIconDeleteLg"], size=56, pad=6)
    icon("QKPanelIconExtract", rect(3, 8, 13, 13, INK6, 1.5, extra=DASH) + rect(9.5, 3.5, 11, 11, INK, 1.5, "#323232", rx=1) +
         line("M12.5 11.5 L18 6 M14 6 H18 V10", ACCENT_LINE, 1.4), ids=["panelIconExtract"])
    icon("QKPanelIconCursor", line("M7 3 V18 L10.8 14.6 L13.6 20.6 L16 19.6 L13.3 13.8 L18 13.8 Z", INK),
         ids=["panelIconCursor"])
    icon("QKPanelIconSelectAll", box(3, 3, 18, 18, ACCENT_LINE, opacity=0.3) + rect(3, 3, 18, 18, INK, 1.5, extra=DASH),
         ids=["qkPanelIconSelectAll"])
    icon("QKPanelIconSelectAlpha", "".join(box(4 + 4 * (i % 4), 4 + 4 * (i // 4), 4, 4, INK6) for i in range(16)
                                           if (i % 4 + i // 4) % 2 == 0) +
         line("M8 6 Q18 4 18.5 11 Q19 19 10 18.5 Q4.5 18 5 12 Q5.3 7 8 6 Z", INK, 1.5, extra=DASH),
         ids=["qkPanelIconSelectAlpha"])
    feather_core = (line("M19.5 4.5 Q10 5 7 14 L5.5 19.5 L11 16.5 Q19 13 19.5 4.5 Z", INK) +
                    line("M5 20.5 L14.5 10", INK, 1.2))
    icon("QKSettingsFeather", rect(2.5, 2.5, 19, 19, INK6, 1.2, rx=5, extra=DASH), ids=["settingsFeather"],
         faces=[("QKSettingsFeatherCore", feather_core)])
    icon("QKSettingsInvert", rect(3, 3, 18, 18, INK, 1.5, extra=DASH) + circle(12, 12, 6, INK, 1.5) +
         shape("M12 6 A6 6 0 0 1 12 18 Z", INK), ids=["settingsInvert"])
    icon("QKSettingsSize", rect(5, 5, 14, 14, INK, 1.5, extra=DASH) +
         "".join(box(x - 1.8, y - 1.8, 3.6, 3.6, ACCENT_LINE) for x, y in ((5, 5), (19, 5), (5, 19), (19, 19))),
         ids=["settingsSize"])
    icon("QKSettingsRefine", circle(10, 10, 7, INK, 1.5).replace("/>", DASH + "/>") +
         line("M13 13 L20.5 20.5", ACCENT_LINE, 2.4), ids=["settingsRefine"])
    icon("QKSettingsModeNew", box(4, 4, 16, 16, INK, rx=1, opacity=0.25) + rect(4, 4, 16, 16, INK, 1.5, rx=1),
         ids=["settingsModeNew"])
    grad_lin = gradient("l", True, ((0, WHITE, 1), (1, "#323232", 1)))
    icon("QKPanelIconGradientLinear", grad_lin + '<rect x="3" y="6" width="18" height="12" fill="url(#l)"/>' +
         rect(3, 6, 18, 12, INK, 1.2), ids=["panelIconGradientLinear"])
    icon("QKPanelIconGradientRadial", '<defs><radialGradient id="r"><stop offset="0" stop-color="#ffffff"/>'
         '<stop offset="1" stop-color="#323232"/></radialGradient></defs><circle cx="12" cy="12" r="9" fill="url(#r)"/>' +
         circle(12, 12, 9, INK, 1.2), ids=["panelIconGradientRadial"])
    icon("QKPanelIconGradientReverse", line("M4 8.5 H19 M20 15.5 H5", INK) + line(arrow_head(19.5, 8.5, 0, 3.5), INK) +
         line(arrow_head(4.5, 15.5, 180, 3.5), INK) + dot(4, 8.5, 2, WHITE) + dot(20, 15.5, 2, INK6),
         ids=["panelIconGradientReverse"])
    icon("QKSelectionSettingsMode", "", ids=["settingsSelectionMode"], faces=[
        ("state1", box(4, 4, 16, 16, INK, rx=1, opacity=0.25) + rect(4, 4, 16, 16, INK, 1.5, rx=1)),
        ("state2", rect(2.5, 2.5, 12, 12, INK, 1.5, rx=1) + rect(9.5, 9.5, 12, 12, INK, 1.5, "#323232", rx=1) +
         line("M15.5 12.5 V18.5 M12.5 15.5 H18.5", ACCENT_LINE, 1.6)),
        ("state3", rect(2.5, 2.5, 16, 16, INK, 1.5, rx=1) + rect(11.5, 11.5, 10, 10, INK6, 1.5, "#191919", rx=1) +
         line("M13.5 16.5 H19.5", ACCENT_LINE, 1.6)),
    ])
    toggle("QKScribbleStateAddIcon", SCRIBBLE + line(PLUS, ACCENT_LINE, 1.8), ["scribbleStateAddIcon"])
    toggle("QKScribbleStateRemoveIcon", SCRIBBLE + line(MINUS, ACCENT_LINE, 1.8), ["scribbleStateRemoveIcon"])
    toggle("QKSettingsAddRefineIcon", BRUSH + line(PLUS, ACCENT_LINE, 1.8), ["settingsAddRefineIcon"])
    toggle("QKSettingsClearRefineIcon", BRUSH + line(MINUS, ACCENT_LINE, 1.8), ["settingsClearRefineIcon"])
    toggle("QKSettingsSpotTarget", circle(12, 12, 6.5, INK, 1.5) + line("M12 2.5 V8 M12 16 V21.5 M2.5 12 H8 M16 12 H21.5",
                                                                        INK, 1.5) + dot(12, 12, 1.5, ACCENT_LINE),
           ["settingsSpotTarget"])
    icon("QKSettingsRoundCorner", line("M4 20 V12 Q4 4 12 4 H20", INK, 1.8) + line("M4 20 H8 M20 4 V8", INK6, 1.2),
         ids=["settingsRoundCorner"])
    icon("QKPanelIconStylus", line("M4 20 L6 14.5 L16.5 4 L20 7.5 L9.5 18 Z M14.5 6 L18 9.5", INK) +
         dot(5, 19, 1.2, ACCENT_LINE), ids=["qkPanelIconStylus"])
    icon("QKCheckboxBarIcon", "", ids=["checkboxIcon"], faces=[
        ("normal", rect(4.5, 4.5, 15, 15, INK6, 1.5, rx=2)),
        ("select", box(4, 4, 16, 16, ACCENT, rx=2) + line("M8 12.5 L11 15.5 L16.5 8.5", WHITE, 2)),
    ])

    # Named by no code: by what their names say.
    icon("QKPanelIconAccelerometer", rect(8, 4, 8, 16, INK, 1.5, rx=1.5) + dot(12, 17.5, 1) +
         line(arc(12, 12, 10, 200, 235) + " " + arc(12, 12, 10, -55, -20), ACCENT_LINE, 1.4))
    icon("QKPanelIconAdd", line("M12 4 V20 M4 12 H20", INK, 2))
    icon("QKPanelIconBold", shape("M6 4 H13 Q18 4 18 8 Q18 10.5 15.5 11.5 Q19 12.5 19 16 Q19 20 14 20 H6 Z M9.5 7 V10.3 "
                                  "H12.8 Q14.5 10.3 14.5 8.6 Q14.5 7 12.8 7 Z M9.5 13 V17 H13.3 Q15.3 17 15.3 15 Q15.3 13 "
                                  "13.3 13 Z", INK, ' fill-rule="evenodd"'))
    icon("QKPanelIconDelete", line(TRASH, INK))
    icon("QKPanelIconFlattenDark", line(LAYERS, DARK) + line("M12 13 V22", DARK, 1.2))
    icon("QKPanelIconGradientEditor", gradient("e", True, ((0, "#e04a4a", 1), (1, "#4a7ee0", 1))) +
         '<rect x="3" y="6" width="18" height="7" fill="url(#e)"/>' + rect(3, 6, 18, 7, INK, 1) +
         shape("M5 20 L7 15.5 L9 20 Z M15 20 L17 15.5 L19 20 Z", INK))
    icon("QKPanelIconHSB", '<defs><linearGradient id="h" x1="0" x2="1" y1="0" y2="0">' +
         "".join(f'<stop offset="{i / 6:.3f}" stop-color="hsl({i * 60}, 80%, 55%)"/>' for i in range(7)) +
         '</linearGradient></defs><rect x="3" y="4" width="18" height="4" fill="url(#h)"/>' +
         box(3, 10, 18, 4, INK6) + box(3, 10, 11, 4, ACCENT_LINE) + box(3, 16, 18, 4, INK6) + box(3, 16, 14, 4, INK))
    icon("QKPanelIconHideAll", line(EYE, DIM) + line("M4 20 L20 4", INK, 1.6))
    icon("QKPanelIconItalic", line("M10 4 H18 M6 20 H14 M14 4 L10 20", INK, 1.8))
    icon("QKPanelIconLayerProperties", line(LAYERS, INK) + gear(18.5, 18.5, 4, 2.7, 6, ACCENT_LINE))
    icon("QKPanelIconLayers", line(LAYERS, INK))
    icon("QKPanelIconMatchColorDark", rect(2.5, 4.5, 8, 8, DARK, 1.5, "#e0a040") + rect(13.5, 11.5, 8, 8, DARK, 1.5) +
         line("M7 15 Q7 19 11 19 M9.5 17.5 L11 19 L9.5 20.5", DARK, 1.3))
    icon("QKPanelIconMergeDownDark", line("M12 3 L20 7 L12 11 L4 7 Z M4 13 L12 17 L20 13", DARK) +
         line("M12 13 V21.5", DARK, 1.3) + line(arrow_head(12, 21.5, 90, 2.6), DARK, 1.3))
    icon("QKPanelIconMergeVisibleDark", line(LAYERS, DARK) + line("M15 4 Q18.5 0.5 22 4 Q18.5 7.5 15 4 Z", DARK, 1.1))
    for n, (name, bars) in enumerate((("QKPanelIconQualityHigh", 3), ("QKPanelIconQualityMedium", 2),
                                      ("QKPanelIconQualityLow", 1))):
        icon(name, "".join(box(4 + 6 * i, 16 - 5 * i, 4, 4 + 5 * i, INK if i < bars else INK6, rx=1) +
                           ("" if i < bars else rect(4 + 6 * i, 16 - 5 * i, 4, 4 + 5 * i, INK6, 0.8, rx=1))
                           for i in range(3)))
    icon("QKPanelIconQuickMask", rect(3, 4, 18, 16, INK, 1.5, rx=2) + dot(12, 12, 5, "#e04a4a"))
    icon("QKPanelIconRGB", box(4, 6, 4, 14, "#e04a4a", rx=1) + box(10, 9, 4, 11, "#4ab45a", rx=1) +
         box(16, 4, 4, 16, "#4a7ee0", rx=1))
    undo = line("M8 6.5 H15 Q20.5 6.5 20.5 12.5 Q20.5 18.5 15 18.5 H6", INK) + line(arrow_head(4, 6.5, 180, 4), INK) + \
        line("M4 6.5 H8", INK)
    icon("QKPanelIconUndo", undo)
    icon("QKPanelIconRedo", f'<g transform="translate(24 0) scale(-1 1)">{undo}</g>')
    icon("QKPanelIconSelection", rect(3.5, 5.5, 17, 13, INK, 1.5, extra=DASH))
    icon("QKPanelIconSettings", gear(12, 12, 9, 6.5, 8))
    icon("QKPanelIconShowAll", line(EYE, INK) + dot(12, 12, 3.2))
    icon("QKSettingsAddRefine", BRUSH + line(PLUS, ACCENT_LINE, 1.8))
    icon("QKSettingsClear", circle(12, 12, 8.5, INK) + line("M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5", INK))
    icon("QKSettingsClearRefine", BRUSH + line(MINUS, ACCENT_LINE, 1.8))
    icon("QKSettingsDontLike", f'<g transform="rotate(180 12 12)">{line(THUMB, INK)}</g>')
    icon("QKSettingsLike", line(THUMB, INK))
    icon("QKSettingsModeAdd", rect(2.5, 2.5, 12, 12, INK, 1.5, rx=1) + rect(9.5, 9.5, 12, 12, INK, 1.5, "#323232", rx=1) +
         line("M15.5 12.5 V18.5 M12.5 15.5 H18.5", INK, 1.6))
    icon("QKSettingsModeRemove", rect(2.5, 2.5, 16, 16, INK, 1.5, rx=1) + rect(11.5, 11.5, 10, 10, INK, 1.5, "#191919",
                                                                                 rx=1) +
         line("M13.5 16.5 H19.5", INK, 1.6))
    icon("QKSettingsPaste", line(CLIP, INK), kept=False)
    icon("QKSettingsRestart", line(arc(12, 12, 8, -60, 240), INK) + line(arrow_head(*point_on(12, 12, 8, -60), 30, 3.5),
                                                                         INK))
    icon("QKSettingsTolerance", line("M4 20 L13 11", INK, 2.4) +
         "".join(box(14 + 2.5 * i, 4, 2.5, 7, INK, opacity=round(0.25 + 0.25 * i, 2)) for i in range(4)))
