// A page's model (a binary glTF 2.0 file) drawn with WebGL alone, in a canvas
// of its own: the first frame of a converted page, which must not wait for
// the scene browser to start or to build anything. It draws what the page
// model holds (triangle meshes, unlit picture materials, vertex colours) from
// a viewpoint given as the scene gives one, turns it around the centre of
// rotation on a drag, and tells which link (a node named "href ADDRESS" with
// extras.box [width, height]) lies under a point.
//
//   const view = OrvessaModelView.create(canvas);
//   await view.load(arrayBuffer);           // throws on a file it cannot read
//   view.setView({ position, centerOfRotation, fieldOfView });
//   view.linkAt(clientX, clientY)           // -> "https://..." or null
//   view.turn(dx, dy); view.camera()        // -> { position, orientation: [x, y, z, angle] }
//   OrvessaModelView.readGlb(arrayBuffer)    // -> { json, bin }: the file's two chunks
"use strict";

window.OrvessaModelView = (function () {
  const GLB_MAGIC = 0x46546c67;  // "glTF"
  const JSON_CHUNK = 0x4e4f534a;
  const BIN_CHUNK = 0x004e4942;
  const COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4, MAT4: 16 };
  const ARRAYS = { 5120: Int8Array, 5121: Uint8Array, 5122: Int16Array, 5123: Uint16Array, 5125: Uint32Array,
                   5126: Float32Array };
  const NORMALIZED = { Int8Array: 127, Uint8Array: 255, Int16Array: 32767, Uint16Array: 65535 };
  const UNLIT = "KHR_materials_unlit";
  // Radians the view turns per pixel of a drag.
  const TURN_PER_PIXEL = Math.PI / 600;

  // The JSON and the binary chunk of a .glb file.
  function readGlb(bytes) {
    const data = new DataView(bytes);
    if (bytes.byteLength < 20 || data.getUint32(0, true) !== GLB_MAGIC || data.getUint32(4, true) !== 2)
      throw new Error("not a binary glTF 2.0 file");
    const length = Math.min(data.getUint32(8, true), bytes.byteLength);
    let json = null, bin = null;
    for (let at = 12; at + 8 <= length; ) {
      const size = data.getUint32(at, true), type = data.getUint32(at + 4, true);
      if (at + 8 + size > length) throw new Error("a chunk runs past the end of the file");
      if (type === JSON_CHUNK && !json) json = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, at + 8, size)));
      else if (type === BIN_CHUNK && !bin) bin = new Uint8Array(bytes, at + 8, size);
      at += 8 + size + ((4 - (size % 4)) % 4);
    }
    if (!json) throw new Error("no JSON chunk");
    return { json, bin: bin || new Uint8Array(0) };
  }

  function viewBytes(gltf, index) {
    const view = gltf.json.bufferViews?.[index];
    if (!view || (view.buffer ?? 0) !== 0) throw new Error("a buffer view outside the file");
    const offset = view.byteOffset ?? 0;
    if (offset + view.byteLength > gltf.bin.byteLength) throw new Error("a buffer view past the binary chunk");
    return { bytes: gltf.bin.subarray(offset, offset + view.byteLength), stride: view.byteStride ?? 0 };
  }

  // An accessor's values, tightly packed in a typed array of its type.
  function accessorValues(gltf, index) {
    const accessor = gltf.json.accessors?.[index];
    const Type = accessor && ARRAYS[accessor.componentType];
    const components = accessor && COMPONENTS[accessor.type];
    if (!Type || !components) throw new Error("an accessor of an unknown type");
    const out = new Type(accessor.count * components);
    if (accessor.bufferView === undefined) return out;
    const { bytes, stride } = viewBytes(gltf, accessor.bufferView);
    const size = Type.BYTES_PER_ELEMENT * components;
    const step = stride || size;
    const start = accessor.byteOffset ?? 0;
    if (accessor.count && start + step * (accessor.count - 1) + size > bytes.byteLength)
      throw new Error("an accessor past its buffer view");
    const copy = new Uint8Array(out.buffer);
    if (step === size) {
      copy.set(bytes.subarray(start, start + size * accessor.count));
      return out;
    }
    for (let i = 0; i < accessor.count; ++i)
      copy.set(bytes.subarray(start + i * step, start + i * step + size), i * size);
    return out;
  }

  // Column-major 4 x 4 matrices.
  function multiply(a, b) {
    const out = new Float32Array(16);
    for (let c = 0; c < 4; ++c)
      for (let r = 0; r < 4; ++r) {
        let sum = 0;
        for (let k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
        out[c * 4 + r] = sum;
      }
    return out;
  }
  function nodeMatrix(node) {
    if (Array.isArray(node.matrix) && node.matrix.length === 16) return Float32Array.from(node.matrix);
    const [tx, ty, tz] = node.translation ?? [0, 0, 0];
    const [x, y, z, w] = node.rotation ?? [0, 0, 0, 1];
    const [sx, sy, sz] = node.scale ?? [1, 1, 1];
    return Float32Array.from([
      (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
      2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
      2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
      tx, ty, tz, 1,
    ]);
  }
  const transformPoint = (m, [x, y, z]) => [m[0] * x + m[4] * y + m[8] * z + m[12],
                                            m[1] * x + m[5] * y + m[9] * z + m[13],
                                            m[2] * x + m[6] * y + m[10] * z + m[14]];

  // Quaternions [x, y, z, w] for the view's orientation.
  function quatMultiply(a, b) {
    return [a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]];
  }
  function quatAxisAngle([x, y, z], angle) {
    const length = Math.hypot(x, y, z) || 1, s = Math.sin(angle / 2) / length;
    return [x * s, y * s, z * s, Math.cos(angle / 2)];
  }
  function quatRotate(q, v) {
    const p = quatMultiply(quatMultiply(q, [v[0], v[1], v[2], 0]), [-q[0], -q[1], -q[2], q[3]]);
    return [p[0], p[1], p[2]];
  }
  function quatToAxisAngle(q) {
    const w = Math.max(-1, Math.min(1, q[3])), s = Math.sqrt(1 - w * w);
    if (s < 1e-9) return [0, 0, 1, 0];
    return [q[0] / s, q[1] / s, q[2] / s, 2 * Math.acos(w)];
  }

  const VERTEX = `
    attribute vec3 position; attribute vec3 normal; attribute vec2 texCoord; attribute vec4 color;
    uniform mat4 model, viewProjection; uniform vec3 eye;
    varying vec3 vNormal; varying vec2 vTexCoord; varying vec4 vColor; varying vec3 vToEye;
    void main() {
      vec4 world = model * vec4(position, 1.0);
      vNormal = mat3(model) * normal; vTexCoord = texCoord; vColor = color; vToEye = eye - world.xyz;
      gl_Position = viewProjection * world;
    }`;
  const FRAGMENT = `
    precision mediump float;
    uniform sampler2D picture; uniform bool textured, lit; uniform vec4 baseColor;
    varying vec3 vNormal; varying vec2 vTexCoord; varying vec4 vColor; varying vec3 vToEye;
    void main() {
      vec4 colour = baseColor * vColor;
      if (textured) colour *= texture2D(picture, vTexCoord);
      // A headlight: what faces the viewer is lit fully.
      if (lit) colour.rgb *= abs(dot(normalize(vNormal), normalize(vToEye)));
      gl_FragColor = vec4(colour.rgb, 1.0);
    }`;

  function create(canvas) {
    let gl = null, program = null, locations = null;
    let draws = [];      // { model, count, indexType, buffers, texture, baseColor, lit }
    let textures = [];
    let links = [];      // { href, x, y, z, w, h } in the model's space
    let view = { position: [0, 0, 10], centerOfRotation: [0, 0, 0], fieldOfView: Math.PI / 4 };
    let orientation = [0, 0, 0, 1];
    let position = [0, 0, 10];
    let frameAsked = false;
    // A view that changes size is drawn anew at its new size.
    if (typeof ResizeObserver === "function") new ResizeObserver(() => redraw()).observe(canvas);

    function context() {
      if (gl) return gl;
      gl = canvas.getContext("webgl", { antialias: false, alpha: false, preserveDrawingBuffer: false });
      if (!gl) throw new Error("no WebGL");
      const shader = (type, text) => {
        const made = gl.createShader(type);
        gl.shaderSource(made, text);
        gl.compileShader(made);
        if (!gl.getShaderParameter(made, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(made));
        return made;
      };
      program = gl.createProgram();
      gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
      gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
      locations = {};
      for (const name of ["position", "normal", "texCoord", "color"]) locations[name] = gl.getAttribLocation(program, name);
      for (const name of ["model", "viewProjection", "eye", "picture", "textured", "lit", "baseColor"])
        locations[name] = gl.getUniformLocation(program, name);
      gl.getExtension("OES_element_index_uint");
      return gl;
    }

    // The pictures of the file, decoded (and made to fit the largest texture).
    async function pictures(gltf) {
      const images = gltf.json.images ?? [];
      const largest = gl.getParameter(gl.MAX_TEXTURE_SIZE);
      return Promise.all(images.map(async (image) => {
        if (image.bufferView === undefined) return null;
        try {
          const blob = new Blob([viewBytes(gltf, image.bufferView).bytes], { type: image.mimeType || "image/jpeg" });
          let bitmap = await createImageBitmap(blob);
          if (bitmap.width > largest || bitmap.height > largest) {
            const scale = largest / Math.max(bitmap.width, bitmap.height);
            const fitted = await createImageBitmap(bitmap, { resizeWidth: Math.max(1, Math.floor(bitmap.width * scale)),
                                                             resizeHeight: Math.max(1, Math.floor(bitmap.height * scale)),
                                                             resizeQuality: "medium" });
            bitmap.close();
            bitmap = fitted;
          }
          const texture = gl.createTexture();
          gl.bindTexture(gl.TEXTURE_2D, texture);
          gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
          bitmap.close();
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
          textures.push(texture);
          return texture;
        } catch {
          return null;
        }
      }));
    }

    function buffer(target, values) {
      const made = gl.createBuffer();
      gl.bindBuffer(target, made);
      gl.bufferData(target, values, gl.STATIC_DRAW);
      return made;
    }

    function addPrimitive(gltf, primitive, matrix, imageTextures) {
      if ((primitive.mode ?? 4) !== 4 || primitive.attributes?.POSITION === undefined) return;
      const positions = accessorValues(gltf, primitive.attributes.POSITION);
      const vertices = positions.length / 3;
      const attribute = (name, size, fallback) => {
        if (primitive.attributes[name] === undefined) return { constant: fallback };
        const read = accessorValues(gltf, primitive.attributes[name]);
        // Normalized integers stand for 0 to 1 (-1 to 1 signed).
        const scale = gltf.json.accessors[primitive.attributes[name]].normalized ? NORMALIZED[read.constructor.name] ?? 1 : 1;
        const values = read instanceof Float32Array ? read : Float32Array.from(read, (v) => Math.max(-1, v / scale));
        return { buffer: buffer(gl.ARRAY_BUFFER, values), size: values.length / vertices };
      };
      const material = gltf.json.materials?.[primitive.material] ?? {};
      const pbr = material.pbrMetallicRoughness ?? {};
      const textureIndex = pbr.baseColorTexture?.index;
      const source = textureIndex === undefined ? undefined : gltf.json.textures?.[textureIndex]?.source;
      const texture = source === undefined ? null : imageTextures[source] ?? null;
      let indices = primitive.indices === undefined ? null : accessorValues(gltf, primitive.indices);
      if (indices && indices instanceof Uint8Array) indices = Uint16Array.from(indices);
      draws.push({
        model: matrix,
        count: indices ? indices.length : vertices,
        indices: indices ? buffer(gl.ELEMENT_ARRAY_BUFFER, indices) : null,
        indexType: indices instanceof Uint32Array ? gl.UNSIGNED_INT : gl.UNSIGNED_SHORT,
        position: { buffer: buffer(gl.ARRAY_BUFFER, positions instanceof Float32Array ? positions : Float32Array.from(positions)), size: 3 },
        normal: attribute("NORMAL", 3, [0, 0, 1]),
        texCoord: texture ? attribute("TEXCOORD_0", 2, [0, 0]) : { constant: [0, 0] },
        color: attribute("COLOR_0", 4, [1, 1, 1, 1]),
        texture: texture && primitive.attributes.TEXCOORD_0 !== undefined ? texture : null,
        baseColor: pbr.baseColorFactor ?? [1, 1, 1, 1],
        lit: !(material.extensions && UNLIT in material.extensions),
      });
    }

    // Walks the scene's nodes: meshes to draw, links to pick.
    function walk(gltf, imageTextures) {
      const nodes = gltf.json.nodes ?? [];
      const scene = gltf.json.scenes?.[gltf.json.scene ?? 0];
      const pending = (scene?.nodes ?? []).map((index) => [index, Float32Array.from([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]), 0]);
      const seen = new Set();
      while (pending.length) {
        const [index, parent] = pending.pop();
        const node = nodes[index];
        if (!node || seen.has(index)) continue;
        seen.add(index);
        const matrix = node.matrix || node.rotation || node.scale ? multiply(parent, nodeMatrix(node))
                                                                  : translated(parent, node.translation);
        if (node.mesh !== undefined)
          for (const primitive of gltf.json.meshes?.[node.mesh]?.primitives ?? [])
            addPrimitive(gltf, primitive, matrix, imageTextures);
        const box = node.extras?.box;
        if (typeof node.name === "string" && node.name.startsWith("href ") && Array.isArray(box) &&
            box[0] > 0 && box[1] > 0) {
          const [x, y, z] = transformPoint(matrix, [0, 0, 0]);
          links.push({ href: node.name.slice(5), x, y, z, w: Number(box[0]), h: Number(box[1]) });
        }
        for (const child of node.children ?? []) pending.push([child, matrix]);
      }
    }
    function translated(parent, translation) {
      if (!translation) return parent;
      const out = Float32Array.from(parent);
      const [x, y, z] = translation;
      for (let r = 0; r < 3; ++r) out[12 + r] += parent[r] * x + parent[4 + r] * y + parent[8 + r] * z;
      return out;
    }

    // Projection as the scene browser sets it: the field of view spans the
    // smaller side of the view.
    function projection(width, height) {
      const near = 1, far = 1e6, aspect = width / height;
      const half = Math.tan(view.fieldOfView / 2);
      const top = near * (aspect >= 1 ? half : half / aspect), right = top * aspect;
      return Float32Array.from([near / right, 0, 0, 0, 0, near / top, 0, 0, 0, 0, -(far + near) / (far - near), -1,
                                0, 0, -2 * far * near / (far - near), 0]);
    }
    function viewMatrix() {
      const inverse = [-orientation[0], -orientation[1], -orientation[2], orientation[3]];
      const columns = [[1, 0, 0], [0, 1, 0], [0, 0, 1]].map((axis) => quatRotate(inverse, axis));
      const moved = quatRotate(inverse, position.map((v) => -v));
      return Float32Array.from([columns[0][0], columns[0][1], columns[0][2], 0, columns[1][0], columns[1][1], columns[1][2], 0,
                                columns[2][0], columns[2][1], columns[2][2], 0, moved[0], moved[1], moved[2], 1]);
    }

    function size() {
      const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
      const height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      return [width, height];
    }

    function draw() {
      frameAsked = false;
      if (!gl || gl.isContextLost()) return;
      const [width, height] = size();
      gl.viewport(0, 0, width, height);
      gl.clearColor(0, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.disable(gl.CULL_FACE);
      gl.useProgram(program);
      gl.uniformMatrix4fv(locations.viewProjection, false, multiply(projection(width, height), viewMatrix()));
      gl.uniform3fv(locations.eye, position);
      gl.uniform1i(locations.picture, 0);
      for (const d of draws) {
        gl.uniformMatrix4fv(locations.model, false, d.model);
        gl.uniform4fv(locations.baseColor, d.baseColor);
        gl.uniform1i(locations.lit, d.lit ? 1 : 0);
        gl.uniform1i(locations.textured, d.texture ? 1 : 0);
        gl.activeTexture(gl.TEXTURE0);
        gl.bindTexture(gl.TEXTURE_2D, d.texture);
        for (const name of ["position", "normal", "texCoord", "color"]) {
          const at = locations[name], input = d[name];
          if (at < 0) continue;
          if (input.buffer) {
            gl.bindBuffer(gl.ARRAY_BUFFER, input.buffer);
            gl.enableVertexAttribArray(at);
            gl.vertexAttribPointer(at, input.size, gl.FLOAT, false, 0, 0);
          } else {
            const c = input.constant;
            gl.disableVertexAttribArray(at);
            gl.vertexAttrib4f(at, c[0] ?? 0, c[1] ?? 0, c[2] ?? 0, c[3] ?? 1);
          }
        }
        if (d.indices) {
          gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, d.indices);
          gl.drawElements(gl.TRIANGLES, d.count, d.indexType, 0);
        } else {
          gl.drawArrays(gl.TRIANGLES, 0, d.count);
        }
      }
    }
    function redraw() {
      if (frameAsked) return;
      frameAsked = true;
      requestAnimationFrame(draw);
    }

    // The ray from the eye through a point of the canvas, in the model's space.
    function ray(clientX, clientY) {
      const box = canvas.getBoundingClientRect();
      const width = Math.max(1, box.width), height = Math.max(1, box.height), aspect = width / height;
      const half = Math.tan(view.fieldOfView / 2);
      const top = aspect >= 1 ? half : half / aspect, right = top * aspect;
      const x = ((clientX - box.left) / width * 2 - 1) * right, y = (1 - (clientY - box.top) / height * 2) * top;
      return { from: position, direction: quatRotate(orientation, [x, y, -1]) };
    }

    function release() {
      if (!gl) return;
      for (const d of draws)
        for (const made of [d.indices, d.position.buffer, d.normal.buffer, d.texCoord.buffer, d.color.buffer])
          if (made) gl.deleteBuffer(made);
      for (const texture of textures) gl.deleteTexture(texture);
      draws = [];
      textures = [];
      links = [];
    }

    return {
      async load(bytes) {
        context();
        release();
        const gltf = readGlb(bytes);
        walk(gltf, await pictures(gltf));
        draw();
      },
      setView(start) {
        view = { ...view, ...start };
        position = [...view.position];
        orientation = [0, 0, 0, 1];
        redraw();
      },
      // Turns the view around its centre of rotation, as a drag of (dx, dy)
      // pixels does: left and right about the view's up, up and down about
      // its right.
      turn(dx, dy) {
        const angle = Math.hypot(dx, dy) * TURN_PER_PIXEL;
        if (!angle) return;
        const axis = quatRotate(orientation, [dy, dx, 0]);
        const turn = quatAxisAngle(axis, -angle);
        const c = view.centerOfRotation;
        const offset = quatRotate(turn, position.map((v, i) => v - c[i]));
        position = offset.map((v, i) => v + c[i]);
        orientation = quatMultiply(turn, orientation);
        redraw();
      },
      camera() {
        return { position: [...position], orientation: quatToAxisAngle(orientation),
                 centerOfRotation: [...view.centerOfRotation] };
      },
      // The address of the nearest link under the point, else null.
      linkAt(clientX, clientY) {
        const { from, direction } = ray(clientX, clientY);
        if (Math.abs(direction[2]) < 1e-9) return null;
        let best = null, nearest = Infinity;
        for (const link of links) {
          const t = (link.z - from[2]) / direction[2];
          if (t <= 0 || t >= nearest) continue;
          const x = from[0] + t * direction[0], y = from[1] + t * direction[1];
          if (x >= link.x && x <= link.x + link.w && y <= link.y && y >= link.y - link.h) {
            best = link;
            nearest = t;
          }
        }
        return best ? best.href : null;
      },
      // Makes the WebGL context and its program now (a page starting up
      // does so while it waits for its model).
      prepare() {
        try {
          context();
        } catch {}
      },
      links: () => links.length,
      redraw,
      release,
    };
  }

  return { create, readGlb };
})();
