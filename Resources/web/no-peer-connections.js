"use strict";

// Runs before any script of the page, in every frame. WebRTC talks to the network past both the page's
// policy and the request guard (a peer connection's STUN and TURN traffic is no request the profile
// sees), and no page of the program has a use for it. The engine is started with WebRTC kept off the
// network whatever the transport (Kit/PageEngineSwitches.h); this is the second line: its constructors
// are taken away wherever this script reaches.
//
// A frame that a script makes starts with a window of its own, which no injected script reaches: it is
// cleared the moment it is inserted, before the script that inserted it runs on, and the same guard is
// set up in it. Two places hide insertions from a watch on the document: a shadow root (its insertions
// fire no event a listener sees, so the ways to insert are wrapped, and each shadow root, closed ones
// too, is noted as it is attached) and a document that `document.open` or `document.write` starts anew
// (which drops every listener of the document, and whose parser fires no insertion event: the frames
// are cleared as the call returns). Only a script inside the written markup could act before that, and
// the pages' content policy runs no such script.
(() => {
  const names = [
    "RTCPeerConnection",
    "webkitRTCPeerConnection",
    "RTCDataChannel",
    "RTCIceTransport",
    "RTCDtlsTransport",
    "RTCSctpTransport",
  ];
  const frameKinds = "iframe, frame, object, embed";
  const watched = new WeakSet();
  const guardedScopes = new WeakSet();
  // Shadow roots by host, closed ones too; their insertions fire no event that a listener could see.
  const shadowRoots = new WeakMap();
  const knownShadowRoots = new Set();

  const framesIn = (node, found = []) => {
    if (!node || ![1, 9, 11].includes(node.nodeType)) return found;
    if (node.nodeType === 1 && node.matches(frameKinds)) found.push(node);
    if (knownShadowRoots.size === 0) {
      found.push(...node.querySelectorAll(frameKinds));
      return found;
    }
    if (shadowRoots.has(node)) framesIn(shadowRoots.get(node), found);
    for (const element of node.querySelectorAll("*")) {
      if (element.matches(frameKinds)) found.push(element);
      if (shadowRoots.has(element)) framesIn(shadowRoots.get(element), found);
    }
    return found;
  };
  const clearFramesIn = (node) => {
    for (const frame of framesIn(node)) if (frame.contentWindow) clear(frame.contentWindow);
  };

  // A frame that navigates gets a new window, which the engine guards only some time after it loads: its
  // load event, seen first here (capturing, ahead of any listener the page puts on the frame), clears it.
  const clearLoadedFrame = (event) => {
    const frame = event.target;
    if (frame && frame.nodeType === 1 && frame.matches(frameKinds) && frame.contentWindow)
      clear(frame.contentWindow);
  };
  const watch = (doc) => {
    if (!doc || watched.has(doc)) return;
    watched.add(doc);
    doc.addEventListener("DOMNodeInserted", (event) => clearFramesIn(event.target), true);
    doc.addEventListener("load", clearLoadedFrame, true);
  };
  const watchAnew = (doc) => {
    watched.delete(doc);
    watch(doc);
    clearFramesIn(doc);
  };

  // Runs `call` and then clears the frames of the shadow root that `place` is in, if it is one. Until a
  // shadow root is attached nothing is looked up: the pages insert nodes all the time.
  const insertingInto = (place, call) => {
    const root = place && place.getRootNode ? place.getRootNode() : null;
    const result = call();
    if (knownShadowRoots.has(root)) clearFramesIn(root);
    return result;
  };
  const wrapMethods = (prototype, methods, placeOf = (self) => self) => {
    for (const name of methods) {
      const original = prototype && prototype[name];
      if (typeof original !== "function") continue;
      prototype[name] = function (...args) {
        if (knownShadowRoots.size === 0) return original.apply(this, args);
        return insertingInto(placeOf(this), () => original.apply(this, args));
      };
    }
  };
  const wrapSetters = (prototype, properties) => {
    for (const name of properties) {
      const descriptor = prototype && Object.getOwnPropertyDescriptor(prototype, name);
      if (!descriptor || !descriptor.set) continue;
      const set = descriptor.set;
      Object.defineProperty(prototype, name, {
        ...descriptor,
        set(value) {
          if (knownShadowRoots.size === 0) set.call(this, value);
          else insertingInto(this, () => set.call(this, value));
        },
      });
    }
  };

  const guard = (scope) => {
    if (guardedScopes.has(scope)) return;
    guardedScopes.add(scope);

    const attachShadow = scope.Element.prototype.attachShadow;
    scope.Element.prototype.attachShadow = function (...args) {
      const root = attachShadow.apply(this, args);
      shadowRoots.set(this, root);
      knownShadowRoots.add(root);
      // A load event stays inside the shadow root its frame is in.
      root.addEventListener("load", clearLoadedFrame, true);
      return root;
    };
    wrapMethods(scope.Node.prototype, ["appendChild", "insertBefore", "replaceChild"]);
    const around = ["before", "after", "replaceWith"];
    const inside = ["append", "prepend", "replaceChildren"];
    const adjacent = ["insertAdjacentElement", "insertAdjacentHTML"];
    wrapMethods(scope.Element.prototype, [...around, ...inside, ...adjacent]);
    wrapMethods(scope.CharacterData.prototype, around);
    wrapMethods(scope.DocumentFragment.prototype, inside);
    wrapSetters(scope.Element.prototype, ["innerHTML", "outerHTML"]);
    wrapSetters(scope.ShadowRoot.prototype, ["innerHTML"]);
    wrapMethods(scope.Range.prototype, ["insertNode", "surroundContents"], (range) => range.startContainer);
    const execCommand = scope.Document.prototype.execCommand;
    scope.Document.prototype.execCommand = function (...args) {
      const result = execCommand.apply(this, args);
      for (const root of knownShadowRoots) clearFramesIn(root);
      return result;
    };

    const documents = scope.Document.prototype;
    const open = documents.open;
    const openAnew = function (...args) {
      const result = open.apply(this, args);
      // With three arguments it opens a window instead and leaves the document as it was.
      if (args.length < 3) watchAnew(this);
      return result;
    };
    documents.open = openAnew;
    for (const name of ["write", "writeln"]) {
      const write = documents[name];
      documents[name] = function (...args) {
        // Without a parser running, writing starts the document anew: started here, its watch is back
        // before the markup is read.
        if (this.readyState !== "loading" && this.defaultView) openAnew.call(this);
        const result = write.apply(this, args);
        watchAnew(this);
        return result;
      };
    }
  };

  function clear(scope) {
    try {
      for (const name of names) delete scope[name];
      guard(scope);
      watch(scope.document);
    } catch (error) {
      // A window of another origin: no script of this page reaches into it either.
    }
  }
  clear(window);
})();
