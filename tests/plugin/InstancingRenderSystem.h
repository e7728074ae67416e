/*
 * Lets code that asks the active render system about its capabilities run without a graphics
 * device. The constructor publishes a capability set with the instance data flag on, and engine
 * queries then read it through the base class. The drawing and state calls do nothing, and the
 * factory calls return null, so a caller must not expect a usable query, depth buffer or multiple
 * render target from them.
 */
#pragma once

#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>

// A render system that draws nothing and only reports that vertex buffers may carry instance
// data, so that batches which mark their instance streams can be made on a headless root
// (the engine asks the active render system before it marks a buffer). Set it active with
// Ogre::Root::setRenderSystem and take it out again before the root goes.
class InstancingRenderSystem : public Ogre::RenderSystem {
public:
    InstancingRenderSystem() {
        auto* caps = new Ogre::RenderSystemCapabilities();
        caps->setCapability(Ogre::RSC_VERTEX_BUFFER_INSTANCE_DATA);
        // Both pointers name the same object. They are set here because
        // initialiseFromRenderSystemCapabilities is empty and createRenderSystemCapabilities
        // returns null, so neither would fill them in later.
        mRealCapabilities = caps;
        mCurrentCapabilities = caps;
    }

    // The return type is a reference, so the text has to live in a member; a temporary would be
    // gone when the caller read it.
    const Ogre::String& getName() const override { return name; }
    void setConfigOption(const Ogre::String&, const Ogre::String&) override {}
    Ogre::HardwareOcclusionQuery* createHardwareOcclusionQuery() override { return nullptr; }
    Ogre::String validateConfigOptions() override { return {}; }
    Ogre::RenderSystemCapabilities* createRenderSystemCapabilities() const override { return nullptr; }
    Ogre::MultiRenderTarget* createMultiRenderTarget(const Ogre::String&) override { return nullptr; }
    void _setSampler(size_t, Ogre::Sampler&) override {}
    void _setTexture(size_t, bool, const Ogre::TexturePtr&) override {}
    void setColourBlendState(const Ogre::ColourBlendState&) override {}
    void _setAlphaRejectSettings(Ogre::CompareFunction, unsigned char, bool) override {}
    Ogre::DepthBuffer* _createDepthBufferFor(Ogre::RenderTarget*) override { return nullptr; }
    void _endFrame() override {}
    void _setViewport(Ogre::Viewport*) override {}
    void _setCullingMode(Ogre::CullingMode) override {}
    void _setDepthBufferParams(bool, bool, Ogre::CompareFunction) override {}
    void _setDepthBias(float, float) override {}
    // The matrix passes through unchanged, which fits the depth range of -1 to 1 reported below:
    // no remapping of z is needed.
    void _convertProjectionMatrix(const Ogre::Matrix4& matrix, Ogre::Matrix4& dest, bool) override {
        dest = matrix;
    }
    void _setPolygonMode(Ogre::PolygonMode) override {}
    void setStencilCheckEnabled(bool) override {}
    void setStencilBufferParams(Ogre::CompareFunction, Ogre::uint32, Ogre::uint32, Ogre::uint32,
                                Ogre::StencilOperation, Ogre::StencilOperation, Ogre::StencilOperation, bool,
                                bool) override {}
    void bindGpuProgramParameters(Ogre::GpuProgramType, const Ogre::GpuProgramParametersPtr&,
                                  Ogre::uint16) override {}
    void setScissorTest(bool, const Ogre::Rect&) override {}
    void clearFrameBuffer(unsigned int, const Ogre::ColourValue&, Ogre::Real, unsigned short) override {}
    Ogre::Real getHorizontalTexelOffset() override { return 0; }
    Ogre::Real getVerticalTexelOffset() override { return 0; }
    Ogre::Real getMinimumDepthInputValue() override { return -1; }
    Ogre::Real getMaximumDepthInputValue() override { return 1; }
    void _setRenderTarget(Ogre::RenderTarget*) override {}
    void beginProfileEvent(const Ogre::String&) override {}
    void endProfileEvent() override {}
    void markProfileEvent(const Ogre::String&) override {}
    void initialiseFromRenderSystemCapabilities(Ogre::RenderSystemCapabilities*,
                                                Ogre::RenderTarget*) override {}

private:
    Ogre::String name = "Instancing stand-in";
};
