import { describe, expect, it } from "vitest";
import { place_menu, type Anchor } from "../../core/menu_placement";

// A button of 28 × 28 px at (left, top), or a point (a context menu's pointer).
const button = (left: number, top: number): Anchor => ({ left, top, right: left + 28, bottom: top + 28 });
const point = (x: number, y: number): Anchor => ({ left: x, top: y, right: x, bottom: y });

describe("place_menu", () => {
  // A menu of 180 × 130 px in a window of 1200 × 800 unless told.
  it.each([
    ["roomy: below, from the button's left edge", button(500, 100), [180, 130], [1200, 800], { x: 500, y: 128 }],
    ["near the right edge: to the left, ending at the button's right edge", button(1139, 60), [180, 130], [1200, 800], { x: 987, y: 88 }],
    ["near the bottom: above the button", button(500, 740), [180, 130], [1200, 800], { x: 500, y: 610 }],
    ["near both: to the left and above", button(1139, 740), [180, 130], [1200, 800], { x: 987, y: 610 }],
    ["exactly fitting the right edge with its margin: still from the left edge", button(1016, 100), [180, 130], [1200, 800], { x: 1016, y: 128 }],
    ["exactly fitting above the bottom margin: still below", button(500, 638), [180, 130], [1200, 800], { x: 500, y: 666 }],
    ["less room above than below: below, shifted up to stay inside", button(500, 100), [180, 200], [1200, 300], { x: 500, y: 96 }],
    ["a window narrower than the menu: at its left margin", button(10, 100), [180, 130], [150, 800], { x: 4, y: 128 }],
    ["a pointer in the lower right corner: to the left and above, 4 px inside", point(1198, 798), [180, 130], [1200, 800], { x: 1016, y: 666 }],
    ["a pointer in the open: at the pointer", point(300, 200), [180, 130], [1200, 800], { x: 300, y: 200 }],
    ["within a scrolled area that ends above the window's bottom: above the button", button(500, 640), [180, 130], { left: 300, top: 60, right: 1200, bottom: 772 }, { x: 500, y: 510 }],
    ["within an area narrower than the window: to the left at its right edge", button(700, 100), [180, 130], { left: 300, top: 60, right: 800, bottom: 772 }, { x: 548, y: 128 }],
  ])("%s", (_, anchor, [width, height], view, expected) => {
    const area = Array.isArray(view) ? { left: 0, top: 0, right: view[0], bottom: view[1] } : view;
    expect(place_menu(anchor, width, height, area)).toEqual(expected);
  });
});
