// Only the topmost open dialog answers Escape.
const stack: symbol[] = [];

export function pushDialog(): symbol {
  const id = Symbol("dialog");
  stack.push(id);
  return id;
}

export function popDialog(id: symbol): void {
  const i = stack.indexOf(id);
  if (i >= 0) stack.splice(i, 1);
}

export function isTop(id: symbol): boolean {
  return stack[stack.length - 1] === id;
}
