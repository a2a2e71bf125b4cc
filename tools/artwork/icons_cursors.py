"""Cursors, decorations, framework icons and the colour picker's artwork."""

from icons import (lower_first, ACCENT, ACCENT_LINE, BLACK, INK, INK3, INK6, RED, WHITE, add, arc, arrow_head, box,
                   circle, dot, grid, line, point_on, rect, shape)

F = "cursors"
PAPER = "#f2f2f2"


def outlined(d, w=2.0):
    """A black stroke with a white rim: reads on any picture."""
    return line(d, WHITE, w + 2) + line(d, BLACK, w)


POINTER = "M0 0 L0 15 L3.8 11.6 L6.6 17.6 L9 16.6 L6.3 10.8 L11 10.8 Z"


def pointer():
    return shape(POINTER, BLACK, ' stroke="#ffffff" stroke-width="1.2" stroke-linejoin="round"')


def badge(cx, cy, inner, fill=INK3):
    return dot(cx, cy, 5.5, WHITE) + dot(cx, cy, 4.6, fill) + inner


def framework_icon(design, pad=3, size=32):
    return grid(design, size, pad)


def page(extra="", fill=PAPER):
    return (shape("M5.5 2.5 H14.5 L19 7 V21.5 H5.5 Z", fill, f' stroke="{INK6}" stroke-width="1"') +
            line("M14.5 2.5 V7 H19", INK6, 1) + extra)


def define():
    # Framework cursors: hot spot at the origin.
    add(F, "WaitCursor", "waitCursor", ["waitCursor"], (24, 24), (12, 12),
        dot(0, 0, 11, WHITE) + dot(0, 0, 10, "#222222") +
        line(arc(0, 0, 6.5, -90, 150), ACCENT_LINE, 3) + dot(0, 0, 1.6, WHITE),
        note="Busy: a turning ring around the hot spot")
    hbar = "M-1.5 -7 V7 M1.5 -7 V7 M-4 0 H-10 M4 0 H10"
    add(F, "SplitSizeHCursor", "splitSizeHCursor", ["splitSizeHCursor"], (26, 20), (13, 10),
        outlined(hbar) + outlined(arrow_head(-10, 0, 180, 3.5)) + outlined(arrow_head(10, 0, 0, 3.5)))
    vbar = "M-7 -1.5 H7 M-7 1.5 H7 M0 -4 V-10 M0 4 V10"
    add(F, "SplitSizeVCursor", "splitSizeVCursor", ["splitSizeVCursor"], (20, 26), (10, 13),
        outlined(vbar) + outlined(arrow_head(0, -10, -90, 3.5)) + outlined(arrow_head(0, 10, 90, 3.5)))
    add(F, "CrossCursor", "crossCursor", ["crossCursor"], (24, 24), (12, 12),
        outlined("M0 -10 V-3 M0 3 V10 M-10 0 H-3 M3 0 H10", 1.5) + dot(0, 0, 1.2, BLACK))
    add(F, "BeamCursor", "beamCursor", ["beamCursor"], (12, 24), (6, 12),
        outlined("M-3.5 -9.5 Q0 -9.5 0 -7 V7 Q0 9.5 -3.5 9.5 M3.5 -9.5 Q0 -9.5 0 -7 M0 7 Q0 9.5 3.5 9.5 M-2 0 H2",
                 1.5))
    add(F, "DragCursor", "dragCursor", ["dragCursor"], (24, 24), (1, 1),
        pointer() + badge(15.5, 16.5, rect(12.8, 13.8, 5.4, 5.4, WHITE, 1.2, rx=1, extra=' stroke-dasharray="1.6 1"')),
        note="Drag to move: the pointer with a moving box")
    add(F, "DragCursorNone", "dragCursorNone", ["dragCursorNone"], (24, 24), (1, 1),
        pointer() + badge(15.5, 16.5, circle(15.5, 16.5, 3, WHITE, 1.3) + line("M13.4 18.6 L17.6 14.4", WHITE, 1.3),
                          RED),
        note="Drag with nowhere to drop: the pointer with a no-entry badge")
    add(F, "DragCursorCopy", "dragCursorCopy", ["dragCursorCopy"], (24, 24), (1, 1),
        pointer() + badge(15.5, 16.5, line("M15.5 13.6 V19.4 M12.6 16.5 H18.4", WHITE, 1.6), ACCENT),
        note="Drag to copy: the pointer with a plus badge")
    add(F, "DragCursorLink", "dragCursorLink", ["dragCursorLink"], (24, 24), (1, 1),
        pointer() + badge(15.5, 16.5, line("M13.2 18.8 L17.6 14.4 M14.6 14.4 H17.6 V17.4", WHITE, 1.4), ACCENT),
        note="Drag to link: the pointer with a bent-arrow badge")

    # The framework's touch cursor and link arrow are drawn by hand.
    add(F, "NEBTouchCursor", "NEBTouchCursor", ["NEBTouchCursor"], (0, 0), (0, 0), "", existing=True,
        children=[("core", "MovieClip", 7), ("arrow", "MovieClip", None)], size_in_catalogue=False)
    add(F, "LinkMessageArrow", "linkMessageArrow", ["linkMessageArrow"], (0, 0), (0, 0), "", existing=True,
        children=[("core", "MovieClip", None), ("cursor", "MovieClip", None), ("core.start", "MovieClip", None),
                  ("core.end", "MovieClip", None), ("core.rect", "MovieClip", None),
                  ("core.lineAll", "MovieClip", None),
                  # A drawing: the driver sizes it through zero and below while the link is short.
                  ("core.lineAll.line", "DisplayObject", None),
                  ("core.lineAll.erase", "MovieClip", None)], size_in_catalogue=False)

    # Editor cursors.
    thumb = (dot(0, 0, 22, WHITE).replace("/>", ' fill-opacity="0.18"/>') + circle(0, 0, 21, WHITE, 2) +
             circle(0, 0, 21, BLACK, 0.8).replace("/>", ' stroke-opacity="0.5"/>') +
             line("M-6 -3 H6 M-6 0 H6 M-6 3 H6", WHITE, 1.5))
    add(F, "QKCursorClip", "qkCursorClip", ["qkCursorClip"], (46, 46), (23, 23), "",
        faces=[("thumb", thumb), ("layer", "")],
        note="Canvas cursor: the finger grip of thumb mode and the layer that holds the tool's cursor")
    add(F, "QKCursorClipClick", "qkCursorClipClick", ["qkCursorClipClick"], (40, 40), (20, 20),
        dot(0, 0, 19, ACCENT) + circle(0, 0, 18, WHITE, 2) + dot(0, 0, 6, WHITE),
        note="Click indicator of thumb mode, centred on its origin")
    add(F, "QKCursorPointer", "qkCursorPointer", ["qkCursorPointer"], (14, 20), (1, 1), pointer())
    add(F, "QKCursorCross", "qkCursorCross", ["qkCursorCross"], (26, 26), (13, 13),
        outlined("M0 -11 V-4 M0 4 V11 M-11 0 H-4 M4 0 H11", 1.5) + dot(0, 0, 1.3, WHITE) + circle(0, 0, 1.3, BLACK, 0.8))
    add(F, "QKCursorPickColor", "qkCursorPickColor", ["qkCursorPickColor"], (24, 22), (1, 21),
        outlined("M0.8 -0.8 L2 -4 L11 -13 L14 -10 L5 -1 Z", 1.3) +
        outlined("M12.5 -11.5 L15.5 -14.5 Q17.5 -16.5 19 -15 Q20.5 -13.5 18.5 -11.5 L15.5 -8.5", 1.6) +
        outlined("M10 -16 L18 -8", 1.6),
        note="Colour pick: a dropper whose tip is the hot spot")
    add(F, "QKCursorMove", "qkCursorMove", ["qkCursorMove"], (26, 26), (13, 13),
        outlined("M0 -10 V10 M-10 0 H10", 1.6) + outlined(arrow_head(0, -10, -90, 3.2), 1.6) +
        outlined(arrow_head(0, 10, 90, 3.2), 1.6) + outlined(arrow_head(-10, 0, 180, 3.2), 1.6) +
        outlined(arrow_head(10, 0, 0, 3.2), 1.6))
    add(F, "QKCursorRotate", "qkCursorRotate", ["qkCursorRotate"], (26, 26), (13, 13),
        outlined(arc(0, 0, 8, -200, 60), 1.8) +
        outlined(arrow_head(*point_on(0, 0, 8, 60), 150, 3.4), 1.8) + dot(0, 0, 1.4, BLACK))
    add(F, "QKCursorScale", "qkCursorScale", ["qkCursorScale"], (26, 26), (13, 13),
        outlined("M-8 8 L8 -8", 1.6) + outlined(arrow_head(8, -8, -45, 3.6), 1.6) +
        outlined(arrow_head(-8, 8, 135, 3.6), 1.6))

    # Decorations of decor views: the box from its origin, 2-pixel lines from their origin.
    add(F, "DecorBox", "decorBox", ["decorBox"], (0, 0), (0, 0), "", existing=True, size_in_catalogue=False)
    add(F, "DecorHLine", "decorHLine", ["decorHLine"], (0, 0), (0, 0), "", existing=True, size_in_catalogue=False)
    add(F, "DecorVLine", "decorVLine", ["decorVLine"], (0, 0), (0, 0), "", existing=True, size_in_catalogue=False)
    add(F, "DecorBoxBlack", "decorBoxBlack", ["decorBoxBlack"], (40, 40), (0, 0),
        rect(0.5, 0.5, 39, 39, INK3, 1, BLACK, rx=3), scale9="4 4 32 32",
        note="Decor box for black surfaces: a black well whose outline keeps its width when stretched")
    add(F, "DecorHLineBlack", "decorHLineBlack", ["decorHLineBlack"], (40, 2), (0, 0),
        box(0, 0, 40, 1, "#000000") + box(0, 1, 40, 1, INK3),
        note="Decor line for black surfaces, horizontal: black over a dark grey")
    add(F, "DecorVLineBlack", "decorVLineBlack", ["decorVLineBlack"], (2, 40), (0, 0),
        box(0, 0, 1, 40, "#000000") + box(1, 0, 1, 40, INK3),
        note="Decor line for black surfaces, vertical: black beside a dark grey")
    add(F, "BrushViewDecoration", "brushViewDecoration", ["brushViewDecoration"], (64, 64), (0, 0),
        rect(0.5, 0.5, 63, 63, INK6, 1, rx=4) +
        line("M32 4 V10 M32 54 V60 M4 32 H10 M54 32 H60", INK6, 1))
    add(F, "BrushViewSizeDecoration", "brushViewSizeDecoration", ["brushViewSizeDecoration"], (64, 64), (0, 0),
        circle(32, 32, 26, INK6, 1) + line("M10 32 H54", INK, 1.2) + line(arrow_head(10, 32, 180, 4), INK, 1.2) +
        line(arrow_head(54, 32, 0, 4), INK, 1.2))
    add(F, "BrushViewSoftnessDecoration", "brushViewSoftnessDecoration", ["brushViewSoftnessDecoration"], (64, 64),
        (0, 0),
        "".join(circle(32, 32, r, INK, 1.2).replace("/>", f' stroke-opacity="{o}"/>')
                for r, o in ((10, 1), (16, 0.7), (22, 0.45), (28, 0.2))))
    add(F, "SwatchPreviewDecoration", "swatchPreviewDecoration", ["swatchPreviewDecoration"], (40, 40), (0, 0),
        rect(0.5, 0.5, 39, 39, INK6, 1, rx=4) + rect(2.5, 2.5, 35, 35, WHITE, 1, rx=2).replace(
            "/>", ' stroke-opacity="0.6"/>'))

    # Framework icons.
    for name, clip in (("ErrorIcon", "errorIcon"), ("InfoIcon", "infoIcon"), ("WarningIcon", "warningIcon"),
                       ("GenericFileIcon", "genericFileIcon"), ("GenericFolderIcon", "genericFolderIcon")):
        add(F, name, clip, [clip], (0, 0), (0, 0), "", existing=True, size_in_catalogue=False)
    add(F, "PelluxIcon", "nebPelluxIcon", ["nebPelluxIcon"], (0, 0), (0, 0), "", existing=True,
        size_in_catalogue=False)
    add(F, "OkIcon", "okIcon", ["okIcon"], (48, 48), (0, 0),
        dot(24, 24, 22, ACCENT) + line("M14 25 L21 32 L34 17", WHITE, 5), kept=False,
        note="OK: a white check on the accent")
    icons32 = {
        "Close": dot(12, 12, 9.5, "#4b4b4b") + line("M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5", INK, 2),
        "Document": page(),
        "New": page() + badge(17.5, 17.5, line("M17.5 14.8 V20.2 M14.8 17.5 H20.2", WHITE, 1.6), ACCENT),
        "Open": (shape("M2.5 6.5 Q2.5 5 4 5 H9 L11 7 H19 Q20.5 7 20.5 8.5 V10 H6.5 L2.5 19 Z", "#8a8f96") +
                 shape("M6.5 10 H22.5 L18.5 19.5 H2.5 Z", "#c9ced4", f' stroke="{INK6}" stroke-width="1"')),
        "Picture": (rect(2.5, 4.5, 19, 15, INK6, 1, PAPER, rx=1.5) + dot(16.5, 9, 2, "#e0b040") +
                    shape("M4 18 L9.5 11.5 L13 15.5 L15.5 13 L20 18 Z", "#4f9a6a")),
        "Revert": line(arc(12, 13, 7, 200, 470), INK, 2) + line(arrow_head(*point_on(12, 13, 7, 200), 100, 3.5), INK,
                                                                 2),
        "Save": line("M12 3.5 V14 M4 15 V19.5 H20 V15", INK, 2) + line(arrow_head(12, 14.5, 90, 4.5), INK, 2),
        "SaveAs": (line("M9 4 V13 M3 14 V19.5 H15", INK, 2) + line(arrow_head(9, 13.5, 90, 4), INK, 2) +
                   shape("M14 15.5 L20 9.5 L22.5 12 L16.5 18 L13.5 18.5 Z", ACCENT_LINE)),
        "SaveIcon": (rect(3.5, 3.5, 17, 17, INK, 1.5, rx=2) + box(7, 3.5, 9, 6, INK, rx=0.5) +
                     rect(6.5, 13.5, 11, 7, INK, 1.2, rx=1)),
        "Textdocument": page(line("M8 10.5 H16 M8 13.5 H16 M8 16.5 H13.5", INK6, 1.2)),
    }
    for name, design in icons32.items():
        add(F, name, lower_first(name), [lower_first(name)], (32, 32), (0, 0), framework_icon(design), kept=False)
    add(F, "ColorPickerSpyGlass", "colorPickerSpyGlass", ["colorPickerSpyGlass"], (0, 0), (0, 0), "",
        existing=True, children=[("layer", "MovieClip", None)], size_in_catalogue=False)

    # Colour picker artwork.
    hues = "".join(f'<stop offset="{i / 6:.4f}" stop-color="{c}"/>' for i, c in enumerate(
        ("#ff0000", "#ffff00", "#00ff00", "#00ffff", "#0000ff", "#ff00ff", "#ff0000")))
    add(F, "ColorStripIcon", "colorStripIcon", ["colorStripIcon"], (206, 26), (0, 0),
        f'<defs><linearGradient id="hue" x1="0" y1="0" x2="1" y2="0">{hues}</linearGradient>'
        '<linearGradient id="tint" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffffff"/>'
        '<stop offset="0.5" stop-color="#ffffff" stop-opacity="0"/></linearGradient>'
        '<linearGradient id="shade" x1="0" y1="0" x2="0" y2="1"><stop offset="0.5" stop-color="#000000" '
        'stop-opacity="0"/><stop offset="1" stop-color="#000000"/></linearGradient></defs>'
        '<rect x="0" y="0" width="206" height="26" fill="url(#hue)"/>'
        '<rect x="0" y="0" width="206" height="26" fill="url(#tint)"/>'
        '<rect x="0" y="0" width="206" height="26" fill="url(#shade)"/>',
        note="Colour strip: every hue from left to right along the middle, white at the top edge and black at "
             "the bottom; stretched over its view with a 3-pixel margin, so it shows what the strip picks")
    swatches = ("#d04848", "#e0a040", "#e0d050", "#58b060", "#40a0a8", "#3f7fd0", "#7858c8", "#c058a8", "#9a9a9a")
    add(F, "SwatchGridIcon", "swatchGridIcon", ["swatchGridIcon"], (40, 40), (0, 0),
        grid("".join(box(2 + 7 * (i % 3), 2 + 7 * (i // 3), 6, 6, c, rx=1) for i, c in enumerate(swatches)), 40, 4))
    wheel = []
    for i in range(12):
        a0, a1 = i * 30 - 90, (i + 1) * 30 - 90
        x0, y0 = point_on(12, 12, 10.5, a0)
        x1, y1 = point_on(12, 12, 10.5, a1)
        colour = "hsl({}, 80%, 55%)".format(i * 30)
        wheel.append(f'<path d="M12 12 L{x0:.2f} {y0:.2f} A10.5 10.5 0 0 1 {x1:.2f} {y1:.2f} Z" fill="{colour}"/>')
    add(F, "ColorWheelIcon", "colorWheelIcon", ["colorWheelIcon"], (40, 40), (0, 0),
        grid("".join(wheel) + dot(12, 12, 4, "#ffffff") + circle(12, 12, 10.5, INK, 1), 40, 4))
    for name, colour in (("ColorRIcon", "#e04a4a"), ("ColorGIcon", "#4ab45a"), ("ColorBIcon", "#4a7ee0")):
        add(F, name, lower_first(name), [lower_first(name)], (32, 32), (0, 0),
            grid(dot(12, 12, 9.5, colour) + circle(12, 12, 9.5, INK, 1) +
                 box(4, 20.5, 16, 2, colour, rx=1), 32, 3))
    add(F, "ColorRGBIcon", "colorRGBIcon", ["colorRGBIcon"], (32, 32), (0, 0),
        grid(dot(12, 8.5, 6.5, "#e04a4a") + dot(8, 15.5, 6.5, "#4ab45a").replace("/>", ' fill-opacity="0.85"/>') +
             dot(16, 15.5, 6.5, "#4a7ee0").replace("/>", ' fill-opacity="0.85"/>'), 32, 3))
    add(F, "SliderIcon", "sliderIcon", ["sliderIcon"], (40, 40), (0, 0),
        grid(box(2, 11, 20, 2, INK6, rx=1) + box(2, 11, 11, 2, ACCENT_LINE, rx=1) + dot(13, 12, 4, INK), 40, 4))
    add(F, "NoColor", "noColor", ["noColor"], (32, 32), (0, 0),
        grid(rect(3.5, 3.5, 17, 17, INK6, 1, WHITE, rx=2) + line("M5 19 L19 5", RED, 2), 32, 3))
    add(F, "ButtonMargin", "buttonMargin", ["buttonMargin"], (40, 24), (0, 0),
        rect(0.5, 0.5, 39, 23, INK6, 1, rx=4, extra=' stroke-dasharray="2 2"') + rect(4.5, 4.5, 31, 15, "#575757", 1,
                                                                                           INK3, rx=3))
    add(F, "Workspace", "workspace", ["workspace"], (0, 0), (0, 0), "", existing=True, size_in_catalogue=False)

