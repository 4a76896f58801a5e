/*
 * Writes the style sheet and the inline script of the frame interface's pages, mostly from
 * constants, with the column width worked into the rules and into BoxIn. writeCss runs the rule
 * table through writeRule; writeScript puts BoxIn together from three pieces, then adds the widget
 * builders, the behaviour code and the external scripts. Both take their sizes from
 * usableColumnWidth, so they need the same columnWidth for boxes and columns to fit each other. In
 * the browser the functions share page-wide arrays indexed by widget id, such as v for the values.
 */
#include "web/pages/legacy_page_writer.h"

#include "web/server/busy_page.h"

namespace LegacyPageWriter {

namespace {

// Edge, empty and middle lines are complete HTML comments with their own line feed, so a banner
// belongs between elements, outside the style and script blocks.
constexpr std::string_view kBannerEdge = "<!-- -------------------------------------------------------- -->\n";
constexpr std::string_view kBannerEmpty = "<!--                                                          -->\n";

// Which layout value a rule's declarations take, if any.
enum class Sized { No, EachColumnCount, Column, Box };

// One style rule: the selector and its declarations, a printf pattern when sized.
struct CssRule {
    // A plain string, except for EachColumnCount, where it is a printf pattern with one %d for the
    // column count.
    const char* selector = nullptr;
    // Printed as it stands for Sized::No, so 100% is written with one percent sign. With any other
    // Sized value it is the printf pattern itself, and a literal percent sign would have to be
    // doubled.
    const char* declarations = nullptr;
    // Must match the pattern: EachColumnCount and Column supply one int to the declarations, Box
    // supplies two, width before height. The patterns are read from the table at run time, so a
    // mismatch is easily missed when compiling.
    Sized sized = Sized::No;
};

// Rules are written in this order, and between selectors of equal weight CSS lets the later one
// win, so moving a rule can change the look. Many class names are repeated as strings in BoxIn, in
// the widget builders and in the behaviour code where it sets a className, so a renamed class has
// to be changed there too.
constexpr CssRule kCssRules[] = {
    {"body", "font-family: Arial,Helvetica,sans-serif;"},
    {"table", "border: 0; table-layout: fixed;"},
    {"td", "padding:0px; text-align:left;"},
    {"th", "padding:0px; text-align:left; font-size: 15px;"},
    {"tr", "vertical-align:top;"},
    {"td.test", "background-color: #E0E0E0;"},
    {"div.enabled", "position:relative; width:100%; height:100%; color: #FFFFFF; text-overflow:ellipsis; "
                    "white-space:nowrap; font-size:11px;"},
    {"div.disabled", "position:relative; width:100%; height:100%; color: #808080; text-overflow:ellipsis; "
                     "white-space:nowrap; font-size:11px;"},
    {"select.enabled", "background-color: #FFFFFF;"},
    {"select.disabled", "background-color: #8090A0;"},
    {"input.enabled", "background-color: #FFFFFF;"},
    {"input.disabled", "background-color: #8090A0;"},
    {"div.newline", "position: relative; clear: left;"},
    {"div.br-jumptonewline-emptyspace", "position: relative; clear: left; height: 8px;"},
    {"div.br-jumptonewline", "position: relative; clear: left;"},
    {"div.column-0-cols", "float: left;"},
    {"div.column-%d-cols", "width:%4dpx; float: left;", Sized::EachColumnCount},
    {"div.column-horizontal-separator", "float: left; width: 5px;"},
    {"div.hr-container-open-%d-cols",
     "position: relative; float:left; width:%4dpx; background-image: url(/image/web__bg_container.png);",
     Sized::EachColumnCount},
    {"div.hr-container-closed", "position: relative; float: left; position: absolute; visibility: hidden;"},
    {"div.hr-top", "position: relative; clear: left; height: 20px; z-index: 1;"},
    {"div.hr-heading", "position: absolute; width:100%; height: 19px; top: 2px; text-align: center; font-size: 11px; "
                       "font-weight: 2000; color: #000000; background-image: url(/image/web__bg_containerHeader.png);"},
    {"div.hr-separatorcontainer",
     "position: relative; clear: left; background-image: url(/image/web__bg_container.png);"},
    {"div.hr-separatortop", "position: relative; clear: left; height: 0px;"},
    {"div.hr-separatorheading", "position: relative; top: 0px; width: %dpx; height: 13px; text-align: left; "
                                "font-size: 11px; font-weight: 500; color: #FFFFFF; z-index: 1;",
     Sized::Column},
    {"div.hr-empty-space-below", "position: relative; width: 100%; height: 10px; float: left;"},
    {"div.filter-subcontainer",
     "position: absolute; width:100%; height: 100%; z-index: 0; left: -2px; top: 5px;"},
    {"div.filter-container", "position: relative; float: left; background-image: url(/image/web__bg_small.png); "
                             "padding-left: 3px; width: 100%;"},
    {"div.filter-content", "position: relative; float: left; top: 3px;"},
    {"div.box", "position: relative; left: 5px; top: 0px; width:%3dpx; height:%3dpx; float: left;", Sized::Box},
    {"div.box-background", "position: absolute; top: 0px; width: 100%; height: 100%;"},
    {"img.box-background-image", "width: 100%; height: 100%; z-index:-10;"},
    // A centred caption starts at the top of its box as a left one does: a
    // field begins 12 px down, and a caption 3 px lower would sink into it.
    {"div.box-text", "position: absolute; left: 5%; top: 0px; width: 90%; overflow:hidden; text-align: center;"},
    {"div.box-text-left", "position: absolute; left: 5%; top: 0px; width: 90%; overflow:hidden; text-align: left;"},
    {"div.box-text-checkbox",
     "position: absolute; left: 5%; top: 11px; width: 78%; overflow:hidden; text-align: center; z-index:30;"},
    {"div.box-text-button",
     "position: absolute; left: 5%; top: 11px; width: 90%; overflow:hidden; text-align: center; z-index:30;"},
    {"div.content", "position: absolute; top: 0px; width: 100%; height: 100%;"},
    {"div.content-checkbox", ""},
    {"img.content-checkbox-gui", "z-index:-20;"},
    {"img.content-button-gui", "z-index:-20;"},
    {"div.content-slider", "position: absolute; left: 0px; top: 3px; width: 100%; height: 100%;"},
    {"div.content-slider-gui", "position: absolute; left: 5%; top: 0px; width: 90%;"},
    {"img.content-slider-gui-back", "position: absolute; top: 2px; width: 100%; height: 28px; z-index:2;"},
    {"img.content-slider-gui-bar", "position: absolute; top: 2px; height: 28px; z-index:3;"},
    {"div.content-slider-value-text",
     "position: absolute; left: 3px; top: 18px; width: 93%; z-index:4; overflow:hidden; text-align: right;"},
    {"div.content-slider-title-text",
     "position: absolute; right: 2px; top: 6px; width: 93%; z-index:4; overflow:hidden; text-align: left;"},
    {"img.content-slider-capture", "position: absolute; top: 4px; width: 100%; height: 30px; z-index:5;"},
    {"div.content-enum", "position: absolute; left: 0px; top: 13px; width: 100%; text-align: center;"},
    {"select.content-enum-gui", "width: 90%;"},
    {"div.content-string", "position: absolute; left: 0px; top: 12px; width: 100%; text-align: center;"},
    {"input.content-string-gui", "width: 90%;"},
    {"div.content-hex", "position: absolute; left: 0px; top: 12px; width: 100%; text-align: center;"},
    {"input.content-hex-gui", "width: 90%;"},
    {"div.content-dec", "position: absolute; left: 0px; top: 12px; width: 100%; text-align: center;"},
    {"input.content-dec-gui", "width: 90%;"},
    {"div.box-note", "position: relative; left: 5px; float: left; clear: left; width: 95%; padding: 0px 0px 4px 0px; "
                     "font-size: 11px; color: #1D2733;"},
    // The switch, address, port, adapter, + and - of one destination, framed together.
    {"div.destination", "position: relative; float: left; clear: left; width: 100%; box-sizing: border-box; "
                        "border: 1px solid #56698A; border-radius: 4px; margin: 3px 0px; padding: 2px 0px;"},
};

// The sized classes run from 1 to 8 columns; a wider span finds no matching width rule here. The
// class for zero columns is a fixed rule in the table.
constexpr int kMaxColumns = 8;

void writeBanner(PageOutput& out, std::string_view middle)
{
    out.text(kBannerEdge);
    out.text(kBannerEmpty);
    out.text(middle);
    out.text(kBannerEmpty);
    out.text(kBannerEdge);
}

// Writes one rule, or eight for EachColumnCount. Column and Box leave the switch with declarations
// filled in and share the last line, while the other two cases print for themselves and return.
// column must already be the usable width, because nothing is clamped here.
void writeRule(PageOutput& out, const CssRule& rule, int32_t column)
{
    // Large enough for the sized patterns of the table with their numbers. snprintf cuts a longer
    // one short without an error, which would lose the end of the rule.
    char declarations[512];
    switch (rule.sized) {
    case Sized::No:
        out.format("    %s {%s}\n", rule.selector, rule.declarations);
        return;
    case Sized::EachColumnCount:
        // One rule per column count: with column at 150, n = 3 gives 3 * 150 + 4 = 454 pixels for
        // the class with 3 in its name.
        for (int n = 1; n <= kMaxColumns; ++n) {
            char selector[64];
            std::snprintf(selector, sizeof selector, rule.selector, n);
            // The 4 pixels are added once per class, not once per column, so at a width of 150
            // three single columns take 462 pixels and one three-column block takes 454.
            std::snprintf(declarations, sizeof declarations, rule.declarations, n * column + 4);
            out.format("    %s {%s}\n", selector, declarations);
        }
        return;
    case Sized::Column: std::snprintf(declarations, sizeof declarations, rule.declarations, column); break;
    case Sized::Box:
        // The same size that BoxIn computes for a box of 100 percent, so the class and the inline
        // style agree. The arguments follow the pattern, width before height.
        std::snprintf(declarations, sizeof declarations, rule.declarations, column - kBoxMargin, kBoxHeight);
        break;
    }
    out.format("    %s {%s}\n", rule.selector, declarations);
}

// The widget builders; BoxIn's first line carries the box size of the page.
// A graph's canvas keeps 5% of its box free on every side, so that it never
// runs into the box's edge.
constexpr std::string_view kWidgetBuilders = R"js(
function BoxOut()
{
    return '</div></div></div>';
}

function Html5(id)
{
    return '<canvas id="' + id + '" style="position:absolute; left:5%; top:5%; width:90%; height:90%;"></canvas>';
}

function ButtonTable(prefix, id, image, width_right, handler)
{
    var cell = function(part, width, image_width) {
        return '<td style="width:' + width + '" onclick="' + handler + '(event, ' + id + ');">' +
            '<img id="' + prefix + id + '_' + part + '" src="' + image + '_' + part + '.png" alt="" style="width:' +
            image_width + '; height:40px;"></td>';
    };
    return '<table style="width:100%; height:40px;" cellspacing=0 cellpadding=0><tr>' +
        '<td style="width:8px"><img src="' + img_empty + '" alt="" width=8 height=1></td>' +
        cell('L', '4px', '4px') + cell('M', '100%', '100%') + cell('R', '31px', width_right) +
        '<td style="width:8px"><img src="' + img_empty + '" alt="" width=8 height=1></td></tr></table>';
}

function WidgetBool(id, value, style, text, show_inverted)
{
    v[id] = value;
    v_invert[id] = show_inverted;
    return ButtonTable('button_', id, img_base_url + 'web__widget_' + style, '31px', 'checkbox_click');
}

// BoxIn, called first for the same box, tells whether the button is enabled,
// so that it is drawn right before its first update.
function WidgetClickableButton(id)
{
    v[id] = 0;
    var base = img_base_url + 'web__button' + (box_enabled[id] ? '' : '-disabled');
    return ButtonTable('button_', id, base, '4px', 'button_click');
}

function WidgetOpenButton(id)
{
    return '<img id="img_hropen_' + id + '" src="' + img_opened + '" alt="" onclick="clck_openclose(' + id + ');">';
}

function WidgetSlider(id, value, stepsize, txt, title, enabled)
{
    v[id] = value;
    v_step[id] = stepsize;
    var bar = enabled ? img_sliderbar : img_sliderbar_disabled;
    var back = enabled ? img_sliderback : img_sliderback_disabled;
    return '<div class="content-slider"><div class="content-slider-gui">' +
        '<img id="sliderbar_' + id + '" class="content-slider-gui-bar" src="' + bar + '" alt="" style="width:' +
        (value * 100) + '%">' +
        '<img id="sliderback_' + id + '" class="content-slider-gui-back" src="' + back + '" alt="">' +
        '<img id="slider_' + id + '" class="content-slider-capture" src="' + img_empty + '" alt=""' +
        ' onmousedown="mouse_down_old(event, ' + id + ');" onmousemove="slider_drag(event, ' + id + ');"' +
        ' ontouchstart="block_slide = 1;" ontouchend="block_slide = 0;"' +
        ' ontouchmove="touch_move_old(event, ' + id + ');" onclick="slider_click(event, ' + id + ');">' +
        '</div><div id="text_value_' + id + '" class="content-slider-value-text">' + txt + '</div>' +
        '<div id="text_title_' + id + '" class="content-slider-title-text">' + title + '</div></div>';
}

// A field is named by the caption of its box, which BoxIn writes first (a
// hidden caption names it too): a screen reader says what the field is for.
function captionedBy(id)
{
    return ' aria-labelledby="caption_' + id + '"';
}

// A secret (the widget table marks it) is typed into a password field.
function WidgetString(id, value)
{
    var w = typeof WIDGET != 'undefined' && WIDGET[id];
    var type = w && (w.is_password || w.is_secret) ? 'password" autocomplete="new-password' : 'text';
    return '<div class="content-string"><input type="' + type + '" id="string_' + id + '" class="content-string-gui"' +
        captionedBy(id) + ' value="' + value + '" onchange="clck_string(' + id + ');"></div>';
}

function WidgetDigits(kind, id, value, digits)
{
    return '<div class="content-' + kind + '"><input type="text" id="slider_' + id + '" class="content-' + kind +
        '-gui"' + captionedBy(id) + ' maxlength="' + digits + '" value="' + value + '" onchange="clck_slider(' + id +
        ');"></div>';
}

function WidgetHex(id, value, digits)
{
    return WidgetDigits('hex', id, value, digits);
}

function WidgetDec(id, value, digits)
{
    return WidgetDigits('dec', id, value, digits);
}

function WidgetEnum(id, options)
{
    return '<div class="content-enum" id="enum_' + id + '"><select id="slider_' + id +
        '" class="content-enum-gui"' + captionedBy(id) + ' onchange="clck_slider(' + id + ');">' + options +
        '</select></div>';
}

</script>




)js";

// The rest of BoxIn, after the line that sets w and h. It leaves three div elements open, the box,
// its external_ part and its content_ part, so the caller must add the widget and then BoxOut,
// which closes three. enabled arrives as a word that doubles as the class name, and the comparison
// turns it into the flag in box_enabled. textalign picks the caption: -1 is left, 2 and 3 are
// clickable for checkbox and button, -2 is hidden, others are centred. half_height also hides the
// caption and lifts the content by 20 pixels.
constexpr std::string_view kBoxInTail = R"js(    box_enabled[id] = enabled == 'enabled';
    var caption = 'box-text';
    var click = '';
    if (textalign == -1) caption = 'box-text-left';
    if (textalign == 2) { caption = 'box-text-checkbox'; click = ' onclick="checkbox_click(event, ' + id + ');"'; }
    if (textalign == 3) { caption = 'box-text-button'; click = ' onclick="button_click(event, ' + id + ');"'; }
    var hidden = (half_height || textalign == -2) ? ' style="visibility:hidden"' : '';
    return '<div class="' + (half_height ? 'box-half' : 'box') + '" style="width:' + w + 'px; height:' + h + 'px;">' +
        '<div id="external_' + id + '" class="' + enabled + '">' +
        '<div class="box-background"><img id="bg_' + id + '" class="box-background-image" src="' + img_base_url +
        'web__widget_' + style + '.png" alt=""></div>' +
        '<div id="caption_' + id + '" class="' + caption + '"' + click + hidden + '>' + text + '</div>' +
        '<div id="content_' + id + '" class="content"' + (half_height ? ' style="top:-20px"' : '') + '>';
}
)js";

// The body of the second script block, including its end tag. The click and drag handlers change v
// or read a field and end in clck, which passes id and value to on_receive. The update_old
// functions go the other way: they set images, classes and texts from a given state and send
// nothing. In update_old_checkbox a value of 0 shows the off picture, or the on picture when
// v_invert is set for the id.
constexpr std::string_view kBehaviour = R"js(    var down_left = 0;
    var down_right = 0;
    var down_left_id = 0;
    var down_right_id = 0;
    var down_right_motion = 0;
    var down_right_tickdelay = 0;
    var down_right_tickcount = 0;
    var block_slide = 0;
    var v = [];
    var v_invert = [];
    var v_step = [];
    var url_cat = "";
    var url_request_waiting = false;

function byId(id)
{
    return document.getElementById(id);
}

function update_old_slider(id, enabled, txt, relative)
{
    byId('text_value_' + id).innerHTML = txt;
    byId('external_' + id).className = enabled ? 'enabled' : 'disabled';
    byId('sliderbar_' + id).src = enabled ? img_sliderbar : img_sliderbar_disabled;
    byId('sliderback_' + id).src = enabled ? img_sliderback : img_sliderback_disabled;
    v[id] = relative;
    console.log(id);
    byId('sliderbar_' + id).style.width = (v[id] * 100) + '%';
}

function set_button_images(id, base)
{
    byId('button_' + id + '_L').src = base + '_L.png';
    byId('button_' + id + '_M').src = base + '_M.png';
    byId('button_' + id + '_R').src = base + '_R.png';
}

function update_old_checkbox(id, enabled, relative)
{
    var state = ((relative == 0) != (v_invert[id] ? true : false)) ? 'off' : 'on';
    var suffix = enabled == 0 ? '-disabled' : '';
    byId('external_' + id).className = enabled ? 'enabled' : 'disabled';
    set_button_images(id, img_base_url + 'web__widget_' + state + suffix);
    v[id] = relative;
}

function update_old_button(id, enabled)
{
    byId('external_' + id).className = enabled ? 'enabled' : 'disabled';
    set_button_images(id, img_base_url + 'web__button' + (enabled == 0 ? '-disabled' : ''));
}

function update_old_enum(id, enabled, relative, reload, bruteforce_reload)
{
    var select = byId('slider_' + id);
    var must_reload = reload && (bruteforce_reload || select.value != relative);
    byId('content_' + id).className = 'content ' + (enabled ? 'enabled' : 'disabled');
    select.className = 'content-enum-gui ' + (enabled ? 'enabled' : 'disabled');
    select.value = relative;
    v[id] = relative;
    if (must_reload) location.reload();
}

function update_old_string(id, enabled, text)
{
    var input = byId('string_' + id);
    input.value = text;
    input.className = 'content-string-gui ' + (enabled ? 'enabled' : 'disabled');
}

function clck_openclose(id)
{
    var open = byId('hr-open-' + id);
    var closed = byId('hr-closed-' + id);
    var opening = open.style.visibility == 'hidden';
    open.style.visibility = opening ? 'visible' : 'hidden';
    open.style.position = opening ? 'relative' : 'absolute';
    closed.style.visibility = opening ? 'hidden' : 'visible';
    closed.style.position = opening ? 'absolute' : 'relative';
    var image = byId('img_hropen_' + id);
    if (image) image.src = opening ? img_opened : img_closed;
}

function clck(id, val)
{
    var data = { id: id, value: val };
    on_receive(undefined, data);
}

function clck_slider(id)
{
    clck(id, escape(byId('slider_' + id).value));
}

function clck_string(id)
{
    clck(id, byId('string_' + id).value);
}

function clck_slider2(id)
{
    clck(id, escape(v[id]));
}

function slider_place(id)
{
    if (id === undefined) return;
    byId('sliderbar_' + id).style.width = (v[id] * 100) + '%';
    clck_slider2(id);
}

function slider_place_all()
{
    slider_place();
}

function safebutton(e)
{
    if ('which' in e) return e.which == 1 ? 0 : e.which == 3 ? 2 : -1;
    if ('button' in e) return e.button == 1 ? 0 : e.button;
    return 0;
}

function checkbox_click(evt, id)
{
    if (safebutton(evt) != 0) return;
    v[id] = 1 - v[id];
    clck(id, v[id]);
}

function button_click(evt, id)
{
    if (safebutton(evt) == 0) clck(id, 0);
}

function slider_click(evt, id)
{
    var button = safebutton(evt);
    if (button == 0) slider_drag_internal(evt.offsetX !== undefined ? evt.offsetX : evt.layerX, id);
    if (button == 2) slider_move_tick(evt, id);
}

function slider_drag_internal(x, id)
{
    var max_x = byId('slider_' + id).offsetWidth;
    x = (x - max_x / 2) / .9 + max_x / 2;
    if (x < 0) x = 0;
    if (x > max_x) x = max_x;
    v[id] = max_x > 0 ? x / max_x : 0;
    slider_place(id);
}

function slider_drag(evt, id)
{
    if (down_left && down_left_id == id)
        slider_drag_internal(evt.offsetX !== undefined ? evt.offsetX : evt.layerX, id);
}

function slider_move_tick_internal()
{
    var id = down_right_id;
    if (down_right_motion < 0) v[id] = Math.max(0, v[id] - v_step[id]);
    if (down_right_motion > 0) v[id] = Math.min(1, v[id] + v_step[id]);
    slider_place(id);
}

function slider_move_tick(evt, id)
{
    if (!down_right || down_right_id != id) return;
    var max_x = byId('slider_' + id).offsetWidth;
    var x = evt.offsetX !== undefined ? evt.offsetX : evt.layerX;
    x = (x - max_x / 2) / .9 + max_x / 2;
    var relative = max_x > 0 ? x / max_x : 0.5;
    if (relative < 0.4) down_right_motion = -1;
    if (relative > 0.6) down_right_motion = 1;
    down_right_id = id;
    down_right_tickdelay = 24;
    down_right_tickcount = 0;
    slider_move_tick_internal();
}

function mouse_down_old(evt, id)
{
    var button = safebutton(evt);
    if (button == 0) {
        down_left = 1;
        down_left_id = id;
    }
    if (button == 2) {
        down_right = 1;
        down_right_id = id;
        slider_move_tick(evt, id);
    }
}

function mouse_up_old()
{
    down_left = 0;
    down_right = 0;
}

function touch_move_old(evt, id)
{
    evt.preventDefault();
    var left = 0;
    for (var e = byId('slider_' + id); e; e = e.offsetParent) left += e.offsetLeft;
    down_left = 1;
    down_left_id = id;
    slider_drag(evt, id);
    slider_drag_internal(evt.touches[0].pageX - left, id);
}
</script>

)js";

} // namespace

void writeCss(PageOutput& out, int32_t columnWidth)
{
    const int32_t column = usableColumnWidth(columnWidth);
    writeBanner(out, "<!--        CSS definitions - override to make new skin       -->\n");
    out.text("<style type=\"text/css\">\n");
    for (const CssRule& rule : kCssRules) writeRule(out, rule, column);
    out.text("</style>\n\n\n\n\n");
}

// Writes two inline script blocks and then three elements that load script files. The order
// matters: BoxIn is made of the text that ends in its opening brace, the line with the sizes and
// kBoxInTail, and the two larger constants bring the end tags for the blocks opened here. The
// builders write to v, v_invert and v_step, which the second block creates, so no builder that
// does so may be called before that block has run.
void writeScript(PageOutput& out, int32_t columnWidth, int32_t widthPercent, int32_t widthPixels, int32_t sessionId)
{
    const int32_t column = usableColumnWidth(columnWidth);
    writeBanner(out, "<!--    Widget generation code - override to make new skin    -->\n");
    out.text("<script type=\"text/javascript\">\n");
    out.format("    var width_procent = %d;\n    var width_pixels = %d;\n", widthPercent, widthPixels);
    // The image names must be set before BoxIn or a builder runs, because these read them on each
    // call. An id without an entry in box_enabled counts as disabled. The text ends with the head
    // and opening brace of BoxIn, so the very next output has to be its body.
    out.text("    var img_empty      = \"/image/web__s.gif\";\n"
             "    var img_base_url   = \"/image/\";\n"
             "    var img_sliderbar  = img_base_url + \"web__sliderbar.png\";\n"
             "    var img_sliderback = img_base_url + \"web__sliderback.png\";\n"
             "    var img_sliderbar_disabled  = img_base_url + \"web__sliderbar-disabled.png\";\n"
             "    var img_sliderback_disabled = img_base_url + \"web__sliderback-disabled.png\";\n"
             "    var img_closed     = img_base_url + \"web__widget_closed.png\";\n"
             "    var img_opened     = img_base_url + \"web__widget_opened.png\";\n"
             "    var box_enabled    = [];\n\n"
             "function BoxIn(id, style, text, textalign, enabled, half_height, width_prc, height_prc)\n{\n");
    // The server writes the full box size into the script and the browser scales it: if column
    // less kBoxMargin is 150, a width_prc of 50 gives a w of 75.
    out.format("      w = %d * width_prc / 100;      h = %d * height_prc / 100;\n", column - kBoxMargin, kBoxHeight);
    // With textalign 2 or 3 the caption lies over the button picture and is not inside it, so it
    // carries a click handler of its own; otherwise a click on the words would not reach the
    // picture's cells.
    out.text(kBoxInTail);
    // The builders return the HTML for the inside of a box. WidgetBool, WidgetClickableButton and
    // WidgetSlider also store a starting value in v, which the handlers work from later.
    // WidgetSlider draws its bar at value times 100 percent, so 0.25 gives 25%. The constant ends
    // the first script block, which is why the banner can follow.
    out.text(kWidgetBuilders);
    writeBanner(out, "<!--      Remaining JavaScript code. Controls behavior.       -->\n");
    out.text("<script type=\"text/javascript\">\n");
    // Slider positions are stretched around the middle by 1 / .9, so the outer 5% on either side
    // already reach the ends: on a width of 200, x = 190 becomes 90 / .9 + 100 = 200, a value of
    // 1. The right button steps by v_step instead, down below 0.4 of the width and up above 0.6.
    // clck_openclose switches position along with visibility, since a hidden element left relative
    // would still take up space.
    out.text(kBehaviour);
    // The page does nothing without these: one that does not load (the
    // server's own 503 to a connection over its address's share, or the
    // encoder away) loads the page again, as the server's busy page does.
    for (const char* script : {"/image/main.js", "/image/orvane.js"})
        out.format("<script src=\"%s\" onerror=\"%.*s\"></script>\n", script, static_cast<int>(kLoadAgainScript.size()),
                   kLoadAgainScript.data());
    // Script elements without async or defer run in document order, so objects.js comes after
    // everything above and can use it. The session id follows the question mark, so the address
    // differs from one session to another.
    out.format("<script src=\"../objects.js?%d\"></script>\n", sessionId);
}

} // namespace LegacyPageWriter
