// Debris state update: one texel per piece, one pass per state texture.
// Every pass computes the whole update from the same current copies and
// writes the four values of its own `stage`, so no pass needs multiple
// render targets. Positions in uv (y up), velocities in uv per second.

uniform sampler2D fxTex;      // the effect's picture of this frame
uniform sampler2D s0Tex;      // position xy, velocity xy
uniform sampler2D s1Tex;      // life, gravity, angle, spin
uniform sampler2D s2Tex;      // size, phase, spawned, lifetime scale
uniform sampler2D s3Tex;      // depth z, depth velocity, tilt, tilt speed
uniform sampler2D physTex;    // rg body velocity
uniform sampler2D fieldTex;   // r crisp mask, g soft mask, b wide mask
uniform sampler2D motionTex;  // r motion (the mask field when there is none)
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mFloor;
uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax;
uniform float mSpawn, mDrip, mTurb, mSizeBy, mRest, mFric, mCollide;

// Central differences of the wide mask at +-0.004 uv.
vec2 wideGradient(vec2 p)
{
    const float e = 0.004;
    return vec2(texture(fieldTex, p + vec2(e, 0.0)).b - texture(fieldTex, p - vec2(e, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, e)).b - texture(fieldTex, p - vec2(0.0, e)).b);
}

void main()
{
    int id = int(gl_FragCoord.x);
    float fi = float(id);
    vec4 s0 = piece(s0Tex, id);
    vec4 s1 = piece(s1Tex, id);
    vec4 s2 = piece(s2Tex, id);
    vec4 s3 = piece(s3Tex, id);

    vec2 pos = s0.xy;
    vec2 vel = s0.zw;
    float life = s1.x, grav = s1.y, ang = s1.z, spin = s1.w;
    float size = s2.x, phase = s2.y, spawned = 0.0;
    // A never-used slot holds 0: its pieces live the material's lifetime.
    float L = s2.w > 0.1 ? s2.w : 1.0;
    float z = s3.x, vz = s3.y, tilt = s3.z, tiltV = s3.w;

    if (life > 0.0) {
        // Drag and gravity solved exactly over the step: bigger pieces are
        // heavier for their area and fall faster.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 g = vec2(0.0, -grav * tau);
        vec2 w = vel;
        vel = g + (w - g) * k;
        vel += vec2(h21(fi, seed) - 0.5, h21(seed, fi + 5.0) - 0.5) * mTurb *
               vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        pos += g * dt + (w - g) * tau * (1.0 - k);

        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 F = texture(fieldTex, pos);
            if (F.r > 0.5) {
                vec2 grad = wideGradient(pos);
                vec2 gP = vec2(grad.x / aspect, grad.y);
                if (length(gP) > 1e-6) {
                    vec2 n = -gP / length(gP);
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 body = texture(physTex, pos).rg * 1.6;
                    vec2 bP = vec2(body.x * aspect, body.y);
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float f = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - f);
                        // Grazing hits make it tumble.
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * f;
                        tiltV += abs(vn) * 6.0 * f;
                        vec2 outP = bP + vr;
                        vel = vec2(outP.x / aspect, outP.y);
                    }
                    float pen = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;  // settled
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltV *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                // It lies down flat.
                float lying = floor(tilt / 3.14159 + 0.5) * 3.14159;
                tilt += (lying - tilt) * 0.25;
            }
        }

        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) { pos.x = 0.0; vel.x = -vel.x * mRest; }
            if (pos.x > 1.0 && vel.x > 0.0) { pos.x = 1.0; vel.x = -vel.x * mRest; }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltV * dt;
        tiltV *= exp(-dt / 2.0);

        life -= dt / (mLife * L);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(fi, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
        for (int k = 0; k < 24; ++k) {
            float fk = float(k);
            vec2 pc = vec2(h21(1.37 * fi + fk, 1.1 * seed), h21(2.11 * fk + fi, 1.7 * seed + 3.0));
            vec2 bv = texture(physTex, pc).rg * 1.6;
            float spd = length(vec2(bv.x * aspect, bv.y));
            float edge = 1.0 - abs(texture(fieldTex, pc).b - 0.5) * 2.0;
            float motion = useMotion > 0.5 ? texture(motionTex, pc).r : 1.0;
            // There must be visible picture to cut, near the outline, where it moves.
            if (edge < 0.35 || motion < 0.3 || texture(fxTex, pc).a < 0.6) continue;
            vec2 gn = wideGradient(pc);
            vec2 nout = length(gn) > 1e-5 ? -gn / length(gn) : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue;
            if (drip && h21(fi + 3.0, 2.3 * seed) > 0.25) continue;

            vec4 hh = vec4(h21(fi, seed + 7.0), h21(fi + 9.0, seed), h21(seed, 3.0 * fi),
                           h21(0.7 * seed, fi + 11.0));
            float strong = smoothstep(0.15, 1.2, spd);  // gentle to violent
            pos = pc;
            z = 0.0;
            life = 1.0;
            ang = 0.0;
            tilt = 0.0;
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tiltV = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);
            // Log-normal and wide: tiny bits and a few big chunks.
            float sMid = (mSizeMin + mSizeMax) * 0.5;
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z) *
                   exp((hh.w - 0.5) * 1.9);
            size = clamp(size, 0.4 * mSizeMin, 2.0 * mSizeMax);
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vec2 u = bv * mInherit * inertia;
                vec2 kick = nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) *
                            vec2(1.0 / aspect, 1.0) * inertia;
                vec2 jitter = vec2(hh.x - 0.5, hh.y - 0.5) * vec2(0.14 / aspect, 0.14) *
                              (0.5 + strong);
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
                // Light pieces are flung harder, heavy ones lag.
                float m = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                vel = (kick + jitter) / sqrt(m) + u * (0.7 + 0.6 * fract(5.3 * hh.y));
            }
            L = 0.6 + 0.8 * fract(7.31 * hh.x + hh.w);
            phase = 97.0 * hh.x;
            spawned = 1.0;
            break;
        }
    }

    // A piece whose state stopped being finite (an overflowing field, a
    // broken texture) could never leave the frame and would poison every
    // pixel the composite visits: it dies and its slot starts from zero.
    vec4 all0 = vec4(pos, vel), all1 = vec4(life, grav, ang, spin);
    vec4 all2 = vec4(size, phase, spawned, L), all3 = vec4(z, vz, tilt, tiltV);
    if (!finite4(all0) || !finite4(all1) || !finite4(all2) || !finite4(all3)) {
        pos = vel = vec2(0.0);
        life = grav = ang = spin = size = phase = spawned = L = z = vz = tilt = tiltV = 0.0;
    }

    if (stage < 0.5)      fragColor = vec4(pos, vel);
    else if (stage < 1.5) fragColor = vec4(max(life, 0.0), grav, ang, spin);
    else if (stage < 2.5) fragColor = vec4(size, phase, spawned, L);
    else                  fragColor = vec4(z, vz, tilt, tiltV);
}
