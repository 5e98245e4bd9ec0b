import { nothing } from "lit-html";
import { Directive, directive, PartType, type ElementPart, type PartInfo } from "lit-html/directive.js";

// Sets an attribute whose name is only known at run time (lit-html binds values,
// not names): <div ${mark("data-settings-language-menu")}>.
class MarkDirective extends Directive {
  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.ELEMENT) throw new Error("mark() belongs in an element's attribute list");
  }

  render(_name: string, _value?: string) {
    return nothing;
  }

  override update(part: ElementPart, [name, value = ""]: [string, string?]) {
    if (part.element.getAttribute(name) !== value) part.element.setAttribute(name, value);
    return nothing;
  }
}

export const mark = directive(MarkDirective);
