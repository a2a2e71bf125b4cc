"""Tool, camera and transform icons and the canvas handles."""

from icons import (ACCENT, ACCENT_LINE, DIM, INK, INK3, INK6, WHITE, add, arc, arrow_head, box, circle, dot, grid,
                   line, point_on, rect, shape)

F = "tools"
HANDLE_EDGE = "#1e1e1e"
DASH = ' stroke-dasharray="2.6 2"'


def icon(name, design, ids=None, size=40, pad=4):
    clip = name[0].lower() + name[1:]
    if name.startswith("QKToolIcon"):
        clip = "toolIcon" + name[len("QKToolIcon"):]
    elif name == "QKCameraRollIcon":
        clip = "cameraRollIcon"
    elif name.startswith("QK"):
        clip = "qk" + name[2:]
    add(F, name, clip, ids or [clip], (size, size), (0, 0), grid(design, size, pad))


def handle(name, size, drawing, ids=None):
    clip = "qk" + name[2:]
    half = size // 2
    add(F, name, clip, ids or [clip], (size, size), (half, half), drawing,
        note=f"{name}: a canvas handle drawn around its point at the origin")


def on_handle(d, w=1.4):
    return line(d, HANDLE_EDGE, w)


BRUSH = (line("M19.5 3.5 L12.5 10.5", INK, 2.6) +
         shape("M11.5 11 Q8.5 10 6.8 12.8 Q5.6 15.5 3.5 20 Q8.8 19.2 11 16.8 Q13.3 14.3 11.5 11 Z", INK))
BODY = "M3 8 Q3 6.5 4.5 6.5 H8 L9.5 4.5 H14.5 L16 6.5 H19.5 Q21 6.5 21 8 V18 Q21 19.5 19.5 19.5 H4.5 Q3 19.5 3 18 Z"
BOLT = "M13 2.5 L6 13 H11.5 L10 21.5 L18 10 H12.5 Z"
LENS = "M3.5 9.5 A6 6 0 1 0 15.5 9.5 A6 6 0 1 0 3.5 9.5"


def star(cx, cy, r, fill=ACCENT_LINE):
    q = r * 0.3
    return shape(f"M{cx} {cy - r} L{cx + q} {cy - q} L{cx + r} {cy} L{cx + q} {cy + q} L{cx} {cy + r} "
                 f"L{cx - q} {cy + q} L{cx - r} {cy} L{cx - q} {cy - q} Z", fill)


def padlock(x, y, closed, colour):
    shackle = f"M{x + 1.2} {y} V{y - 2} A2.3 2.3 0 0 1 {x + 5.8} {y - 2}" + (f" V{y}" if closed else f" V{y - 3}")
    return line(shackle, colour, 1.3) + box(x, y, 7, 5.5, colour, rx=1)


def define():
    # Tool icons.
    add(F, "QKToolIconButtonBack", "toolIconButtonBack", ["toolIconButtonBack"], (40, 40), (0, 0),
        rect(0.5, 0.5, 39, 39, "#575757", 1, INK3, rx=4), scale9="5 5 30 30",
        note="Back of the current-tool button, stretched to the button")
    icon("QKToolIconBrush", BRUSH)
    icon("QKToolIconEffectBrush", BRUSH + star(5, 5, 3.5))
    icon("QKToolIconEraser", line("M4.5 15.5 L13.5 6.5 L19.5 12.5 L11 21 H7 Z M9 11 L15 17 M11 21 H20", INK))
    icon("QKToolIconPencil", line("M4 20 L5 15 L16 4 L20 8 L9 19 Z M14 6 L18 10", INK) +
         shape("M4 20 L4.7 16.5 L7.5 19.3 Z", INK))
    icon("QKToolIconSpray", rect(6.5, 9.5, 9, 11.5, INK, 1.5, rx=1.5) + rect(8.5, 6, 5, 3.5, INK, 1.5) +
         "".join(dot(x, y, 0.9) for x, y in ((17.5, 4.5), (20, 3), (20.5, 6.5), (18, 8), (21.5, 9.5), (16, 2))))
    icon("QKToolIconCloneStamp", circle(12, 5.5, 2.8, INK) + line("M12 8.3 V12.5 M5 12.5 H19 V16.5 H5 Z M5 20 H19",
                                                                   INK))
    icon("QKToolIconHeal", line("M15.53 2.81 L21.19 8.47 L8.47 21.19 L2.81 15.53 Z", INK) +
         line("M11.29 7.05 L16.95 12.71 L12.71 16.95 L7.05 11.29 Z", INK, 1.2) + dot(11, 11, 0.7) + dot(13, 13, 0.7) +
         dot(13, 11, 0.7) + dot(11, 13, 0.7))
    icon("QKToolIconBlur", line("M12 3 Q18.5 11 18.5 15 A6.5 6.5 0 0 1 5.5 15 Q5.5 11 12 3 Z", INK) +
         line("M9 15.5 A3 3 0 0 0 12 18.5", INK6, 1.2))
    icon("QKToolIconSmudge", line("M8.5 21 L5.8 14.5 Q5.3 12.3 7.5 12.3 L9.2 14 V5 Q9.2 3.5 10.7 3.5 Q12.2 3.5 12.2 5 "
                                  "V11 H16.8 Q19 11 19 13.2 V16 Q19 21 15 21 Z", INK))
    icon("QKToolIconSelectionMarquee", rect(3, 5, 13, 10, INK, 1.5, extra=DASH) +
         circle(15, 15, 5.5, INK, 1.5).replace("/>", DASH + "/>"))
    icon("QKToolIconSelectionRect", rect(3.5, 3.5, 17, 17, INK, 1.5, extra=DASH))
    icon("QKToolIconSelectionCircle", circle(12, 12, 8.5, INK, 1.5).replace("/>", DASH + "/>"))
    icon("QKToolIconSelectionLasso",
         line("M7 15.5 Q2.5 9 9.5 5 Q18 2 20.5 8.5 Q22 15 13.5 15 Q9.5 15 8.6 17.2 Q7.8 19.5 9.5 21", INK,
              extra=DASH))
    icon("QKToolIconSelectionPolyLasso", line("M3.5 17.5 L7 4.5 L15 8 L20.5 4 L19.5 15.5 L11 18.5 Z", INK, extra=DASH) +
         "".join(dot(x, y, 1.4) for x, y in ((3.5, 17.5), (7, 4.5), (15, 8), (20.5, 4), (19.5, 15.5), (11, 18.5))))
    icon("QKToolIconMagicWand", line("M4 20 L14.5 9.5", INK, 2.6) + star(17, 7, 5) + dot(21, 13, 1) + dot(11, 3.5, 1))
    icon("QKToolIconSelectionBrush", BRUSH + circle(6.5, 16, 6, ACCENT_LINE, 1.3).replace("/>", DASH + "/>"))
    icon("QKToolIconSelectionFast", circle(13, 12, 7.5, INK, 1.5).replace("/>", DASH + "/>") +
         line("M2 9 H5 M1.5 12 H5 M2 15 H5", ACCENT_LINE, 1.5))
    icon("QKToolIconScribbleSelection",
         line("M4 17 Q6.5 8 8.5 14 Q10.5 20 12.5 10 Q14.5 3 16.5 12 Q17.8 17 20 8", ACCENT_LINE, 1.8) +
         rect(2.5, 3.5, 19, 17, INK, 1.2, extra=DASH))

    # Camera icons.
    slash = line("M4 4 L20 20", INK, 1.8)
    icon("QKFlashOffIcon", line(BOLT, DIM) + slash)
    icon("QKFlashOnIcon", shape(BOLT, INK) + line(BOLT, INK))
    icon("QKFlashAutoIcon", line(BOLT, INK) + line("M15.5 21.5 L18.5 13.5 L21.5 21.5 M16.6 18.7 H20.4", ACCENT_LINE, 1.4))
    icon("QKCameraRotateIcon", line(BODY, INK) + line(arc(12, 13, 3.8, -160, 70), INK, 1.4) +
         line(arrow_head(*point_on(12, 13, 3.8, 70), 160, 2.2), INK, 1.4))
    icon("QKZoomIcon", line(LENS + " M14 14 L20.5 20.5", INK))
    icon("QKCameraFillIcon", line(BODY, INK) + dot(12, 13, 4, ACCENT_LINE) + circle(12, 13, 4, INK, 1.5))
    icon("QKCameraRollIcon", rect(6.5, 3.5, 14, 11, INK6, 1.5, rx=1.5) +
         rect(3.5, 7.5, 14, 11, INK, 1.5, "#323232", rx=1.5) + line("M5.5 16.5 L9 12.5 L11.5 15 L13.5 13.5 L16 16.5", INK,
                                                                     1.2))
    icon("QKCameraModeIcon", line(BODY, INK) + circle(12, 13, 3.5, INK, 1.5) + dot(18, 9.5, 1, ACCENT_LINE))
    icon("QKCameraShootIcon", circle(12, 12, 9.5, INK, 1.8) + dot(12, 12, 6.5, INK))
    icon("QKCameraShotIcon", rect(3.5, 4.5, 17, 15, INK, 1.5, rx=1.5) + line("M8 12.5 L11 15.5 L16.5 9", ACCENT_LINE, 1.8))
    icon("QKCameraPlusZoomIcon", line(LENS + " M14 14 L20.5 20.5 M9.5 6.5 V12.5 M6.5 9.5 H12.5", INK))
    icon("QKCameraMinusZoomIcon", line(LENS + " M14 14 L20.5 20.5 M6.5 9.5 H12.5", INK))

    # Canvas handles, around their point.
    plain = dot(0, 0, 6, WHITE) + circle(0, 0, 6, HANDLE_EDGE, 1) + dot(0, 0, 2.5, ACCENT)
    handle("QKSpotPlainIcon", 14, plain)
    ring = dot(0, 0, 9.5, WHITE) + circle(0, 0, 9.5, HANDLE_EDGE, 1)
    handle("QKSpotRotateIcon", 22, ring + on_handle(arc(0, 0, 5, -200, 60)) +
           on_handle(arrow_head(*point_on(0, 0, 5, 60), 150, 2.6)))
    square = rect(-8.5, -8.5, 17, 17, HANDLE_EDGE, 1, WHITE, rx=3)
    handle("QKSpotScaleIcon", 20, square + on_handle("M-4.5 4.5 L4.5 -4.5") + on_handle(arrow_head(4.5, -4.5, -45, 2.8)) +
           on_handle(arrow_head(-4.5, 4.5, 135, 2.8)))
    handle("QKSpotMoveRightIcon", 22, ring + on_handle("M-5 0 H5") + on_handle(arrow_head(5, 0, 0, 3)))
    handle("QKSpotMoveUpIcon", 22, ring + on_handle("M0 5 V-5") + on_handle(arrow_head(0, -5, -90, 3)))
    handle("QKSpotSkewXIcon", 20, square + on_handle("M-5.5 3.5 L-2.5 -3.5 H5.5 L2.5 3.5 Z", 1.2))
    handle("QKSpotSkewYIcon", 20, square + on_handle("M-3.5 -5.5 L3.5 -2.5 V5.5 L-3.5 2.5 Z", 1.2))
    handle("QKSpotLightBulbIcon", 24,
           shape("M-6 -3 A6 6 0 1 1 6 -3 Q6 0 3.2 2.8 V5 H-3.2 V2.8 Q-6 0 -6 -3 Z", WHITE,
                 f' stroke="{HANDLE_EDGE}" stroke-width="1"') +
           on_handle("M-2.8 7.5 H2.8 M-2 10 H2", 1.3) + dot(0, -3, 2, "#e0b040"))
    handle("QKSpotTargetIcon", 24, circle(0, 0, 8, HANDLE_EDGE, 3.2) + circle(0, 0, 8, WHITE, 1.6) +
           line("M0 -11 V-4 M0 4 V11 M-11 0 H-4 M4 0 H11", HANDLE_EDGE, 2.6) +
           line("M0 -10.5 V-4.5 M0 4.5 V10.5 M-10.5 0 H-4.5 M4.5 0 H10.5", WHITE, 1.2))

    # Transform and tool-option icons.
    tri = shape("M14 6 L21 18 H14 Z", INK) + line("M10 6 L3 18 H10 Z", INK)
    icon("QKFlipXIcon", tri + line("M12 3 V21", INK6, 1.2, extra=' stroke-dasharray="1.5 1.5"'))
    icon("QKFlipYIcon", f'<g transform="rotate(90 12 12)">{tri}</g>' +
         line("M3 12 H21", INK6, 1.2, extra=' stroke-dasharray="1.5 1.5"'))
    nudge = (rect(9, 9, 6, 6, INK, 1.5, rx=1) + line("M12 2.5 V6 M12 18 V21.5 M2.5 12 H6 M18 12 H21.5", INK, 1.5) +
             line(arrow_head(12, 2.5, -90, 2.2) + arrow_head(12, 21.5, 90, 2.2) + arrow_head(2.5, 12, 180, 2.2) +
                  arrow_head(21.5, 12, 0, 2.2), INK, 1.5))
    icon("QKNudgeToggleIcon", nudge)
    frame = rect(2.5, 5.5, 15, 11, INK, 1.5, rx=1)
    icon("QKAspectRatioOnIcon", frame + padlock(15, 15, True, ACCENT_LINE))
    icon("QKAspectRatioOffIcon", frame.replace(INK, DIM) + padlock(15, 15, False, INK))
    magnet = "M6 4 V12 A6 6 0 0 0 18 12 V4"
    icon("QKSnapOnIcon", line(magnet, INK, 2.6) + box(4.7, 3, 2.6, 3.5, ACCENT_LINE) + box(16.7, 3, 2.6, 3.5, ACCENT_LINE) +
         line("M3 20 H21", ACCENT_LINE, 1.5))
    icon("QKSnapOffIcon", line(magnet, DIM, 2.6) + line("M3 20 H21", DIM, 1.5, extra=' stroke-dasharray="2 2"'))
    link_a = '<g transform="rotate(-45 12 12)">' + rect(3.5, 9, 9, 6, INK, 1.8, rx=3) + "</g>"
    link_b = '<g transform="rotate(-45 12 12)">' + rect(11.5, 9, 9, 6, INK, 1.8, rx=3) + "</g>"
    icon("QKLockAspectRatioIcon", link_a + link_b)
    icon("QKFreeAspectRatioIcon", link_a.replace("rotate(-45 12 12)", "rotate(-45 12 12) translate(-2.5 0)") +
         link_b.replace("rotate(-45 12 12)", "rotate(-45 12 12) translate(2.5 0)").replace(INK, DIM))
    icon("QKRotateSwitcherIcon", rect(8, 8, 8, 8, INK6, 1.3, rx=1) + line(arc(12, 12, 9, -150, 120), INK) +
         line(arrow_head(*point_on(12, 12, 9, 120), 210, 2.8), INK))
    icon("QKWarpIcon", line("M3 5 Q12 9 21 5 M3 12 Q12 16 21 12 M3 19 Q12 23 21 19 M3 5 V19 M12 7 Q10 14 12 21 M21 5 V19",
                            INK, 1.3))
    icon("QKPaintbucketIcon", line("M4 9 H16 L15 20.5 H5 Z M6 9 V6.5 A4 4 0 0 1 14 6.5 V9 M16 9 Q19.5 9 19.5 12", INK) +
         line("M19.5 13 Q21.5 16 21.5 17.5 A2 2 0 0 1 17.5 17.5 Q17.5 16 19.5 13 Z", ACCENT_LINE, 1.2, ACCENT_LINE))
    icon("QKLensFlareIcon", dot(7, 7, 3.5, INK) + line("M7 1 V3 M7 11 V13 M1 7 H3 M11 7 H13 M3 3 L4.3 4.3 M9.7 9.7 L11 11 "
                                                         "M11 3 L9.7 4.3 M3 11 L4.3 9.7", INK, 1.2) +
         circle(14.5, 14.5, 2, ACCENT_LINE, 1.2) + circle(19.5, 19.5, 3, ACCENT_LINE, 1.2))
    add(F, "QKNudgeEastIcon", "qkNudgeEastIcon", ["qkNudgeEastIcon", "qkNudgeIcon"], (24, 20), (12, 10),
        shape("M-9 -3 H1 V-8 L10 0 L1 8 V3 H-9 Z", WHITE, f' stroke="{HANDLE_EDGE}" stroke-width="1.2" '
              'stroke-linejoin="round"'),
        note="Nudge arrow: points east around its origin; the transform turns it for the other sides")
    icon("QKSkewSwitcherIcon", line("M5 18 L9 6 H19 L15 18 Z", INK) + line("M3 21.5 H13", INK6, 1.3) +
         line(arrow_head(13, 21.5, 0, 2.2), INK6, 1.3))
    icon("QKRotationIcon", line(arc(12, 12, 8, -200, 90), INK) + line(arrow_head(*point_on(12, 12, 8, 90), 180, 3), INK) +
         dot(12, 12, 1.5))
    icon("QKSkewXIcon", line("M4 18 L8 6 H20 L16 18 Z", INK))
    icon("QKSkewYIcon", line("M6 4 L18 8 V20 L6 16 Z", INK))
    icon("QKSmallScaleIcon", rect(4, 10, 10, 10, INK6, 1.5) + line("M10 14 L19.5 4.5", INK) +
         line(arrow_head(19.5, 4.5, -45, 3.5), INK), size=20, pad=2)
    icon("QKSmallRotateIcon", line(arc(12, 12, 8, -180, 100), INK, 2) +
         line(arrow_head(*point_on(12, 12, 8, 100), 190, 3.5), INK, 2), size=20, pad=2)
    icon("QKSmallRightArrowIcon", line("M4 12 H19", INK, 2) + line(arrow_head(19.5, 12, 0, 5), INK, 2), size=20, pad=2)
    icon("QKSmallUpArrowIcon", line("M12 20 V5", INK, 2) + line(arrow_head(12, 4.5, -90, 5), INK, 2), size=20, pad=2)
    icon("QKPatternIcon", rect(3.5, 3.5, 17, 17, INK, 1.2, rx=1.5) +
         "".join(box(4 + 4 * (i % 4), 4 + 4 * (i // 4), 4, 4, INK) for i in range(16) if (i % 4 + i // 4) % 2 == 0))
    icon("QKBrushModeIcon", BRUSH + line("M15 15.5 H21 M15 18.5 H21 M15 21.5 H21", ACCENT_LINE, 1.4))
