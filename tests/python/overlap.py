"""Whether the labels of a page Chromium shows keep apart: every text box of its SVG is
measured where the browser drew it."""

# [[text, left, top, right, bottom], ...] of every non-empty <text> in the first <svg>.
TEXT_BOXES = """
return Array.from(document.querySelectorAll('svg text'))
  .filter(t => t.textContent.trim())
  .map(t => { const r = t.getBoundingClientRect();
              return [t.textContent, r.left, r.top, r.right, r.bottom]; });
"""

SVG_BOX = """
const r = document.querySelector('svg').getBoundingClientRect();
return [r.left, r.top, r.right, r.bottom];
"""


def overlapping_labels(driver, margin=0.5):
    """Pairs of labels whose boxes overlap by more than ``margin`` pixels either way."""
    boxes = driver.execute_script(TEXT_BOXES)
    pairs = []
    for index, (text, left, top, right, bottom) in enumerate(boxes):
        for other, other_left, other_top, other_right, other_bottom in boxes[index + 1:]:
            if (min(right, other_right) - max(left, other_left) > margin
                    and min(bottom, other_bottom) - max(top, other_top) > margin):
                pairs.append((text, other))
    return pairs


def labels_outside(driver):
    """Labels that stick out of the SVG."""
    svg_left, svg_top, svg_right, svg_bottom = driver.execute_script(SVG_BOX)
    return [text for text, left, top, right, bottom in driver.execute_script(TEXT_BOXES)
            if left < svg_left or top < svg_top or right > svg_right or bottom > svg_bottom]
